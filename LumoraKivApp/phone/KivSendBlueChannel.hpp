#pragma once
// The application's one phone-channel object: pairs the user's phone with this Mac through the
// relay (register the number, confirm the texted code, unpair), keeps the stored pairing, the
// stored consent of the morning-brief offer and the reminders already texted, and starts and
// stops the listen loop. The Settings pairing row reads pairing, busy and pairingError.
//
// Main thread only. Relay calls run on workers (one per kind of call, so a second call of
// another kind never drops the first's answer) and their results come back on the main thread.
// The telemetry, identity and log it is given outlive it.
#include "LumoraKivApp/phone/KivDeviceIdentity.hpp"
#include "LumoraKivApp/phone/KivSendBlue.hpp"
#include "LumoraKivApp/relay/KivAgentLog.hpp"
#include "LumoraKivApp/relay/KivTelemetry.hpp"
#include "LumoraKivApp/support/KivWorker.hpp"

#include "Brevane/intelligence/KivPhoneProactive.hpp"
#include "Brevane/sources/ContactCard.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class KivAppState;

namespace lumora {

class KivSendBlueChannel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application entry")
    Q_PROPERTY(PairingState pairingState READ pairingState NOTIFY pairingChanged)
    Q_PROPERTY(QString pairedNumber READ pairedNumber NOTIFY pairingChanged)
    Q_PROPERTY(QString pairingLine READ pairingLine NOTIFY pairingChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString pairingError READ pairingError WRITE setPairingError NOTIFY pairingErrorChanged)
    Q_PROPERTY(bool isListening READ isListening NOTIFY isListeningChanged)

  public:
    enum class PairingState { unpaired, codeSent, paired };
    Q_ENUM(PairingState)

    struct Pairing {
        PairingState state = PairingState::unpaired;
        std::string number; // the user's number, E.164
        std::string line;   // the agent's number the user texts
        std::string tag{};  // while a code is awaited: the digits naming this Mac to the relay
        bool operator==(const Pairing &) const = default;
    };
    // The one-time morning-brief offer record.
    using Consent = brevane::KivPhoneProactive::Consent;

    struct Services {
        KivTelemetry &telemetry;
        KivDeviceIdentity &identity;
        KivAgentLog *log = nullptr;
        std::filesystem::path supportFolder;
        std::string bundleIdentifier; // "" when the bundle has none
        KivSendBlue::Transport transport = {};
        // This computer's region ("GB"), for a number typed without its country; "" when unknown.
        std::string region = brevane::contactcard::userRegion().value_or("");
        // Whether this computer's clock keeps network time; the system's word by default.
        std::function<bool()> clockSynced = {};
    };
    // A typed number: the E.164 number the code will come to, or the sentence that refuses it.
    struct TypedNumber {
        std::optional<std::string> number;
        std::string refusal;
    };

    explicit KivSendBlueChannel(Services services, QObject *parent = nullptr);
    ~KivSendBlueChannel() override;

    // Keeps the state weakly, reads the three stored files, then start().
    void attach(KivAppState *state);
    // Starts the listen loop unless one runs, the relay is not configured, no phone is paired or
    // the state is in demo mode.
    void start();
    void stop();
    // The loop itself (its pulls and answers) is given by its owner; until then none runs. stop()
    // tells it through listenLoopStopped().
    void setListenLoop(std::function<void(KivSendBlueChannel &)> loop) { m_listenLoop = std::move(loop); }

    Q_INVOKABLE void beginPairing(const QString &number);
    Q_INVOKABLE void completePairing(const QString &code);
    Q_INVOKABLE void unpair();
    // Settings' start-over: unpaired, no error, no relay call.
    Q_INVOKABLE void startOver();

    // What the user typed as a number a phone texts from, in E.164: written with its country
    // ("+" or the region's international prefix) or, without one, a number of `region`; the
    // trunk digit dropped where the numbering plan drops it, no extension, a valid range.
    static TypedNumber readNumber(const std::string &typed, const std::string &region);
    static std::optional<std::string> normalized(const std::string &typed, const std::string &region = {}) {
        return readNumber(typed, region).number;
    }
    // The row's sentence for a stale timestamp: names the clock that is off when one of them
    // keeps network time, else both, with how far apart they are.
    static std::string clockSentence(const KivSendBlue::RelayClock &relay, bool localSynced);
    // The six ASCII digits of a typed code (spaces and tabs trimmed), or none.
    static std::optional<std::string> codeDigits(const std::string &code);
    // What the phone texts to ask for this Mac's code: "pair" and the registration's digits.
    static std::string pairingText(const std::string &tag) { return tag.empty() ? "pair" : "pair " + tag; }

    const Pairing &pairing() const { return m_pairing; }
    void setPairing(const Pairing &pairing);
    PairingState pairingState() const { return m_pairing.state; }
    QString pairedNumber() const { return QString::fromStdString(m_pairing.number); }
    QString pairingLine() const { return QString::fromStdString(m_pairing.line); }
    bool isPaired() const { return m_pairing.state == PairingState::paired; }
    bool busy() const { return m_busy; }
    QString pairingError() const { return m_pairingError; } // empty when there is none
    void setPairingError(const QString &error);
    bool isListening() const { return m_isListening; }
    void setListening(bool listening);
    bool loopRunning() const { return m_loopRunning; }

    const Consent &consent() const { return m_consent; }
    void setConsent(const Consent &consent);
    // Oldest first.
    const std::vector<std::string> &textedReminders() const { return m_textedReminders; }
    void setTextedReminders(std::vector<std::string> ids);
    KivSendBlue &client() { return m_client; }

    std::filesystem::path pairingURL() const;
    static constexpr const char *kConsentFile = "phone-channel-consent.json";
    static constexpr const char *kTextedRemindersFile = "phone-reminders-texted.json";

  signals:
    void pairingChanged();
    void busyChanged();
    void pairingErrorChanged();
    void isListeningChanged();
    void listenLoopStopped();

  private:
    void setBusy(bool busy);
    enum class Call { registering, confirming };
    void failed(const std::exception_ptr &error, Call call);
    bool clockSynced() const;
    void persistPairing(const std::string &number, const std::string &line);
    void persist(const std::string &bytes, const std::string &name);
    void note(const char *kind, const std::string &detail);

    Services m_services;
    KivSendBlue m_client;
    QPointer<KivAppState> m_state;
    Pairing m_pairing;
    bool m_busy = false;
    QString m_pairingError;
    bool m_isListening = false;
    bool m_loopRunning = false;
    std::function<void(KivSendBlueChannel &)> m_listenLoop;
    Consent m_consent;
    std::vector<std::string> m_textedReminders; // upper-case UUIDs, oldest first, no repeats
    KivWorker m_registerWorker{this};
    KivWorker m_confirmWorker{this};
    KivWorker m_unpairWorker{this};
};

} // namespace lumora
