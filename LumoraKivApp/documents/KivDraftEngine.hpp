#pragma once
// Writes one reply draft for the draft sheet: through the relay, the text streaming into `draft`
// as it arrives, or at once as the composer's conservative local draft (demo mode, no relay, or
// a failed request, the last with a notice). It never sends anything to anyone.
//
// Threads: a main-thread object. The model call runs on a KivWorker thread; its text fragments
// and its answer come back as queued calls with the engine as context, so nothing arrives once
// the engine is gone, and each carries the generation it was started under: a later generate()
// or stop() makes every older fragment and answer stale, and stale ones are dropped.
//
// Ownership: the draft sheet's model owns one engine per presentation. The relay client is
// copied in (a handle over the application's telemetry, which outlives every engine).
#include "LumoraKivApp/relay/KivAI.hpp"
#include "LumoraKivApp/support/KivWorker.hpp"

#include "Brevane/foundation/Date.hpp"
#include "Brevane/intelligence/KivDraftComposer.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

class KivDraftEngine : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the draft sheet's model")
    // The text the sheet shows and the user edits; grows while the model streams.
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY changed)
    // The draft exactly as the engine last produced it.
    Q_PROPERTY(QString proposedDraft READ proposedDraft NOTIFY changed)
    Q_PROPERTY(bool thinking READ thinking NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed) // empty when there is no notice
    Q_PROPERTY(bool hasDraft READ hasDraft NOTIFY changed)
    Q_PROPERTY(bool hasUserEdits READ hasUserEdits NOTIFY changed)
    // True once the current generation has ended with a proposal (not while it streams, not
    // after it was stopped).
    Q_PROPERTY(bool proposalFinished READ proposalFinished NOTIFY changed)

  public:
    static constexpr std::int64_t kMaxTokens = 24'576;
    static constexpr const char *kRequestingStatus = "Reading the relationship and matching your voice\u2026";
    static constexpr const char *kMatchedStatus = "Matched to your relationship history and voice";
    static constexpr const char *kLocalStatus = "Built locally from the open context";
    static constexpr const char *kDemoStatus = "Built from the sample relationship";
    static constexpr const char *kOwnWordsStatus =
        "Write this one in your own words \u2014 the evidence below has what you need";
    static constexpr const char *kLocalNotice =
        "Relationship intelligence was unavailable, so Ostrel made a conservative local draft.";
    static constexpr const char *kNoDraftNotice =
        "Relationship intelligence was unavailable, and there was no safe draft to make without it.";
    // After the reason a failed request gives (the relay's sentence every page gives).
    static constexpr const char *kLocalAfterReason = "Ostrel made a conservative local draft instead.";
    static constexpr const char *kNoDraftAfterReason = "There was no safe draft to make without the model.";

    using Clock = std::function<brevane::Date()>;

    explicit KivDraftEngine(QObject *parent = nullptr);
    ~KivDraftEngine() override;
    KivDraftEngine(const KivDraftEngine &) = delete;
    KivDraftEngine &operator=(const KivDraftEngine &) = delete;

    // The relay client to ask; without one (or when it is not available) drafts are local.
    // Copied: a KivAI is a handle over the application's telemetry. Null: none.
    void setAI(const lumora::KivAI *ai) {
        m_ai.reset();
        if (ai) m_ai.emplace(*ai);
    }
    // The time written into the prompt; the system clock unless set.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // What a failed request says to the user, asked on the main thread; empty: no reason to give.
    using FailureText = std::function<std::string(const std::exception_ptr &)>;
    void setFailureText(FailureText text) { m_failureText = std::move(text); }

    // Starts a new draft for the context, superseding any running one.
    void generate(const brevane::KivDraftComposer::Context &context, bool demoMode);
    // Abandons the running request, if any; the text streamed so far stays.
    Q_INVOKABLE void stop();

    QString draft() const { return m_draft; }
    void setDraft(const QString &text);
    QString proposedDraft() const { return m_proposedDraft; }
    bool thinking() const { return m_thinking; }
    QString status() const { return m_status; }
    QString errorText() const { return m_errorText.value_or(QString()); }
    bool hasDraft() const;
    bool hasUserEdits() const { return hasDraft() && m_draft != m_proposedDraft; }
    bool proposalFinished() const { return m_proposalFinished; }
    // The finished proposal is the model's own text (which read the learned edits), not the
    // composer's local draft.
    bool draftFromModel() const { return m_fromModel; }

  signals:
    void changed();

  private:
    // Sets both texts to the composer's local draft and the status and notice that go with it;
    // a failure's notice starts with its reason when it has one.
    void useLocalDraft(const brevane::KivDraftComposer::Context &context, const char *nonEmptyStatus,
                       bool failed, const std::string &reason = {});
    void propose(const QString &text);
    void appendFragment(std::uint64_t generation, const QString &fragment);
    // Ends the request of that generation, when it is still the current one.
    void reset(std::uint64_t generation);

    QString m_draft;
    QString m_proposedDraft;
    bool m_thinking = false;
    QString m_status;
    std::optional<QString> m_errorText;
    bool m_proposalFinished = false;
    bool m_fromModel = false;
    std::uint64_t m_generation = 0; // moves on with every start and stop
    std::optional<lumora::KivAI> m_ai;
    Clock m_clock = &brevane::Date::now;
    FailureText m_failureText;
    lumora::KivWorker m_task{this}; // last: its threads are joined before the rest goes
};
