#pragma once
// The first-run flow's decisions: the current step, the fields, the world menu, the starter-list
// ticks, the reading ticker's sentence and the closing record. KivOnboardingView only lays these
// out. Everything it records goes through the application state.
//
// Main thread only. Borrows the state (set once from QML, it outlives the view).
#include "LumoraKivApp/shell/KivOnboardingSlices.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QElapsedTimer>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <set>
#include <string>

class KivOnboardingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    // "welcome", "access", "identity", "world" or "slices".
    Q_PROPERTY(QString step READ stepName NOTIFY stepChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(bool showsAccessNote READ showsAccessNote NOTIFY changed)
    Q_PROPERTY(QString accessNote READ accessNote NOTIFY changed)
    // The texts and ways out that depend on the kind of computer: a Mac's System Settings, or
    // where the database copies go and Check again.
    Q_PROPERTY(bool offersSettingsPane READ offersSettingsPane NOTIFY changed)
    Q_PROPERTY(QString welcomeNote READ welcomeNote NOTIFY changed)
    Q_PROPERTY(QString accessTitle READ accessTitle NOTIFY changed)
    Q_PROPERTY(QVariantList sourcePlaces READ sourcePlaces NOTIFY changed)
    Q_PROPERTY(QString copyInstructions READ copyInstructions NOTIFY changed)
    // Both probe again; only a Mac has a settings pane to come back from.
    Q_PROPERTY(QString confirmAccessLabel READ confirmAccessLabel NOTIFY changed)
    Q_PROPERTY(bool canContinueIdentity READ canContinueIdentity NOTIFY changed)
    Q_PROPERTY(QString worldTitle READ worldTitle NOTIFY changed)
    Q_PROPERTY(QString worldMenuLabel READ worldMenuLabel NOTIFY changed)
    Q_PROPERTY(bool hasEffectiveWorld READ hasEffectiveWorld NOTIFY changed)
    Q_PROPERTY(QString worldExplanation READ worldExplanation NOTIFY changed)
    Q_PROPERTY(bool explanationIsSignal READ explanationIsSignal NOTIFY changed)
    // [{id, label}] of every world, in menu order.
    Q_PROPERTY(QVariantList worlds READ worlds CONSTANT)
    // The effective world's starter lists with their ticks.
    Q_PROPERTY(KivOnboardingSlices *slices READ slices CONSTANT)
    Q_PROPERTY(bool tickerVisible READ tickerVisible NOTIFY changed)
    Q_PROPERTY(bool tickerShowsText READ tickerShowsText NOTIFY changed)
    Q_PROPERTY(QString tickerText READ tickerText NOTIFY changed)
    // Empty when the bundle names no web site.
    Q_PROPERTY(QString privacyLink READ privacyLink CONSTANT)

  public:
    enum class Step { welcome, access, identity, world, slices };
    static constexpr const char *kAccessNote =
        "Not seeing it yet \u2014 switch Ostrel Dev on under Full Disk Access. If macOS asks to reopen "
        "the app, do that; you'll land right back here.";
    static constexpr const char *kReadFailedTicker =
        "Ostrel couldn't finish reading. Quit and reopen to retry.";
    static constexpr const char *kAskWorldTitle = "Which world do you work in?";
    static constexpr const char *kGuessedWorldTitle = "Your world looks like";
    static constexpr const char *kChooseWorld = "Choose your world";
    static constexpr const char *kWorldExplanation = "The agent tunes what counts as work in your world.";

    struct TickerInput {
        bool failed = false;
        KivAppState::CorpusStats stats;
        std::int64_t workItems = 0;
        bool analyzingWork = false;
    };

    explicit KivOnboardingModel(QObject *parent = nullptr);

    // The ticker's sentence; `locale` is an ICU locale id ("en_US") for the message count's grouping.
    static QString tickerSentence(const TickerInput &input, const std::string &locale);
    // "https://" + host + "/privacy.html", or empty without a host.
    static QString privacyLinkFor(const std::optional<std::string> &host);
    static QString stepWord(Step step);

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    // Replaces the account's full name lookup (tests).
    void setAccountName(std::function<std::string()> lookup) { m_accountName = std::move(lookup); }

    Step step() const { return m_step; }
    QString stepName() const { return stepWord(m_step); }
    QString name() const { return m_name; }
    void setName(const QString &name);
    QString email() const { return m_email; }
    void setEmail(const QString &email);
    bool showsAccessNote() const;
    // A Mac: the Full Disk Access note; elsewhere what the last probe found.
    QString accessNote() const;
    bool offersSettingsPane() const { return host().isMac; }
    QString welcomeNote() const;
    QString accessTitle() const;
    QVariantList sourcePlaces() const;
    QString copyInstructions() const;
    QString confirmAccessLabel() const {
        return host().isMac ? QStringLiteral("I've granted it") : QStringLiteral("Check again");
    }
    bool canContinueIdentity() const;
    std::optional<std::string> effectiveWorld() const;
    QString worldTitle() const;
    QString worldMenuLabel() const;
    bool hasEffectiveWorld() const { return effectiveWorld().has_value(); }
    QString worldExplanation() const;
    bool explanationIsSignal() const;
    QVariantList worlds() const;
    KivOnboardingSlices *slices() { return &m_slices; }
    const std::set<std::string> &checkedSlices() const { return m_checked; }
    bool tickerVisible() const { return m_step != Step::welcome; }
    bool tickerShowsText() const;
    QString tickerText() const;
    QString privacyLink() const { return m_privacyLink; }

    Q_INVOKABLE void begin();
    Q_INVOKABLE void openFullDiskAccessSettings();
    Q_INVOKABLE void confirmAccess();
    Q_INVOKABLE void openPrivacyPage();
    // The identity title came on screen (the flow moved to it): an empty name takes the account's
    // full name.
    Q_INVOKABLE void identityShown();
    Q_INVOKABLE void continueIdentity();
    // The world step came on screen (the flow moved to it).
    Q_INVOKABLE void worldShown();
    Q_INVOKABLE void pickWorld(const QString &id);
    Q_INVOKABLE void continueWorld();
    Q_INVOKABLE void toggleSlice(const QString &name);
    Q_INVOKABLE void finish(bool creatingLists);
    // Return: the current step's default button, when it is enabled.
    Q_INVOKABLE void defaultAction();

  signals:
    void appStateChanged();
    void stepChanged();
    void changed();

  private:
    lumora::KivHost host() const { return m_state ? m_state->host : lumora::KivHost::running(); }
    bool phaseAwaitsAccess() const;
    void phaseDidChange();
    void advance(Step next);
    void emitStepEvent();
    // Brings the list rows in line with the effective world and the ticks.
    void syncSlices();

    KivAppState *m_state = nullptr; // borrowed
    std::function<std::string()> m_accountName;
    Step m_step = Step::welcome;
    QElapsedTimer m_stepEnteredAt;
    bool m_accessAttempted = false;
    QString m_name;
    QString m_email;
    std::optional<std::string> m_selectedWorld;
    std::set<std::string> m_checked;
    KivOnboardingSlices m_slices{this};
    QString m_privacyLink;
};
