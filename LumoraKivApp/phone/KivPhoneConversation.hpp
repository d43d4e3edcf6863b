#pragma once
// The phone conversation of a paired phone: the listen loop that long-polls the relay, the
// handling of each of the user's texts (the agent's answer in pieces, a typing indicator and a
// progress line while it works, an offered draft the user sends with SEND, the one-time
// morning-brief offer) and the proactive tick (due reminders, the morning brief, one due
// standing task per tick).
//
// Threads: the loop runs on one worker thread of its own; every relay call and sleep there ends
// on its stop token. The channel, the state and the agent are touched only on the main thread,
// through queued calls the worker waits for (and stops waiting for on stop), so the main thread
// never waits for the worker. The Messages hand-off runs on the worker. The channel, sender, log
// and telemetry outlive this; the destructor stops the worker and joins it.
#include "LumoraKivApp/phone/KivPhoneAgent.hpp"
#include "LumoraKivApp/phone/KivSendBlue.hpp"
#include "LumoraKivApp/phone/KivSendBlueChannel.hpp"
#include "LumoraKivApp/state/KivNeighbours.hpp"

#include "Brevane/foundation/Date.hpp"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

class KivAppState;

namespace lumora {

class KivPhoneConversation : public QObject {
    Q_OBJECT

  public:
    // Waits the duration, or less when the token asks to stop.
    using Sleeper = std::function<void(std::chrono::milliseconds, std::stop_token)>;
    struct Services {
        KivSendBlueChannel &channel;
        KivMessagesSenderService &sender;
        KivAgentLog *log = nullptr;
        KivTelemetry *telemetry = nullptr;
        std::function<brevane::Date()> now; // empty: the system clock
        Sleeper sleep;                      // empty: a real sleep
    };
    // A draft the agent offered, waiting for the user's SEND.
    struct PendingDraft {
        std::string handle; // the recipient
        std::string name;
        std::string body;
        brevane::Date expiresAt;
        bool operator==(const PendingDraft &) const = default;
    };

    static constexpr int kPullWaitMS = 20'000;
    static constexpr std::size_t kPieceLimit = 3'000;
    static constexpr std::size_t kTextedRemindersKept = 300;
    static constexpr std::chrono::seconds kProgressPeriod{22};
    static constexpr const char *kNoAnswer =
        "I couldn't get to that just now \u2014 try me again in a minute.";
    static constexpr const char *kHandOffFailed = "Couldn't hand that to Messages \u2014 ";

    // Installs itself as the channel's listen loop.
    explicit KivPhoneConversation(Services services, QObject *parent = nullptr);
    ~KivPhoneConversation() override;

    // Main thread. Both are kept without owning them; the agent outlives this.
    void attach(KivAppState *state, KivPhoneAgent *agent);
    // The application's engine; another engine gives no agent.
    void attach(KivAppState &state, KivAgentEngineService &engine);

    // Main thread: start the worker unless one runs; ask it to stop without waiting.
    void start();
    void stop();
    bool running() const { return m_thread.joinable() && !m_thread.get_stop_token().stop_requested(); }

    // The worker's steps; call them off the main thread, one at a time.
    void listen(std::stop_token stop);
    void handle(const KivSendBlue::Inbound &inbound, std::stop_token stop);
    void proactiveTick(std::stop_token stop);

    std::optional<PendingDraft> pendingDraft() const;
    bool hasAnsweredQuery() const;

  private:
    struct HandleSnapshot;
    struct TickPlan;

    // Runs `fn` on the main thread and waits for its result; none when stopped first.
    template <class Fn> auto onMain(Fn fn, std::stop_token stop) -> std::optional<decltype(fn())>;
    // Runs `fn` on the main thread later, without waiting.
    void post(std::function<void()> fn);
    // Main thread: an agent is attached and its engine still there.
    bool hasAgent() const;
    // What the agent is asked: a text in the user's words, or a fired standing task's prompt.
    using Question = std::variant<std::string, brevane::text::Line>;
    std::optional<KivPhoneAgent::Answer> ask(const Question &question, bool showProgress,
                                             std::stop_token stop, bool &stopped);
    void sendProgressLine(std::stop_token stop);
    // The failure's description, or none when the text went out.
    std::optional<std::string> send(const std::string &text, const std::optional<std::string> &replyTo,
                                    const std::optional<std::string> &style, std::stop_token stop);
    // Sends the pieces, the quoted draft and its offer; false after a failed send (noted as
    // `errorKind` "send: …").
    bool sendAnswer(const std::vector<std::string> &pieces, const std::optional<std::string> &draft,
                    const std::optional<KivPhoneAgent::Answer> &answer,
                    const std::optional<std::string> &replyTo, const std::optional<std::string> &style,
                    const char *errorKind, std::stop_token stop);
    void runTask(const TickPlan &plan, brevane::Date now, std::stop_token stop);
    void revokeBinding();
    void note(const std::string &kind, const std::string &detail,
              std::optional<std::int64_t> ms = std::nullopt);
    brevane::Date now() const;
    void sleep(std::chrono::milliseconds duration, std::stop_token stop) const;

    Services m_services;
    QPointer<KivAppState> m_state;
    KivPhoneAgent *m_agent = nullptr;
    std::unique_ptr<KivPhoneAgent> m_engineAgent; // the app's engine, when attached through it
    std::jthread m_thread;
    std::vector<std::jthread> m_stopped; // stopped loops still ending; joined on destruction

    mutable std::mutex m_mutex;
    std::optional<PendingDraft> m_pendingDraft; // guarded by m_mutex
    bool m_hasAnsweredQuery = false;            // guarded by m_mutex
};

} // namespace lumora
