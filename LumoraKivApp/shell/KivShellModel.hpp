#pragma once
// The view-model of the window's frame: which screen the root view shows, the texts of the
// progress, failure and access screens, the sidebar's count and status line, and the actions of
// these screens, each a call into the application state.
//
// Main thread only. Borrows the state (set once from QML, it outlives the views).
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/sources/MessagesDatabaseAccess.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <filesystem>

class KivShellModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    // "film", "onboarding", "progress", "access", "failure" or "main".
    Q_PROPERTY(QString content READ content NOTIFY changed)
    Q_PROPERTY(QString progressDetail READ progressDetail NOTIFY changed)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY changed)
    Q_PROPERTY(QString failureHeadline READ failureHeadline NOTIFY changed)
    // What failed, when the failure is a save of the decisions; empty otherwise.
    Q_PROPERTY(QString failureDetail READ failureDetail NOTIFY changed)
    // Told once: the saved choices, or another stored file, could not be read, and where each
    // file is kept, one paragraph each; empty otherwise.
    Q_PROPERTY(QString decisionsNotice READ decisionsNotice NOTIFY changed)
    Q_PROPERTY(QString accessDetail READ accessDetail NOTIFY changed)
    // A Mac sends the user to its Full Disk Access pane; elsewhere the access screen says where
    // the databases are looked for and how a copy gets there.
    Q_PROPERTY(bool offersSettingsPane READ offersSettingsPane NOTIFY changed)
    Q_PROPERTY(QVariantList sourcePlaces READ sourcePlaces NOTIFY changed)
    Q_PROPERTY(QString copyInstructions READ copyInstructions NOTIFY changed)
    Q_PROPERTY(QString progressNote READ progressNote NOTIFY changed)
    Q_PROPERTY(int badgeCount READ badgeCount NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY changed)
    // Under the status line of the sample workspace: that it is made up and how to leave it.
    Q_PROPERTY(QString sampleNote READ sampleNote NOTIFY changed)
    Q_PROPERTY(QString firstSampleCardTitle READ firstSampleCardTitle CONSTANT)
    Q_PROPERTY(QString secondSampleCardTitle READ secondSampleCardTitle CONSTANT)
    // The relationship and goal the demo-draft sheet opens with; empty handle when the sample
    // workspace has no first contact.
    Q_PROPERTY(QString demoDraftHandle READ demoDraftHandle NOTIFY changed)
    Q_PROPERTY(QString demoDraftGoal READ demoDraftGoal NOTIFY changed)

  public:
    static constexpr const char *kProgressTitle = "Warming up your desk.";
    static constexpr const char *kCheckingAccessText = "Checking access to your local Messages archive\u2026";
    static constexpr const char *kFailureHeadline = "The work queue couldn\u2019t be built";
    static constexpr const char *kSaveFailureHeadline = "Your decisions couldn\u2019t be saved";
    static constexpr const char *kFullDiskAccessLink =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";

    explicit KivShellModel(QObject *parent = nullptr);

    // The screen for this state of the model; the first rule that holds wins.
    static QString contentFor(const KivAppState::Phase &phase, bool demo, bool demoFilm,
                              bool onboardingCompleted);
    // The explanation of a probe result in a Mac's words.
    static QString accessText(const brevane::MessagesDatabaseAccess &access);
    // The explanation on this kind of computer: the Mac's words, or, where the database is a
    // copy, the file that was looked for and what to do about it.
    static QString accessText(const brevane::MessagesDatabaseAccess &access, const lumora::KivHost &host,
                              const brevane::PlatformPaths &paths);
    // Where each database is looked for: [{key, name, path, files}] in the order Messages, Contacts,
    // WhatsApp; paths under the home folder start with "~".
    static QVariantList sourcePlaces(const brevane::PlatformPaths &paths);
    static QString copyInstructions(const lumora::KivHost &host);
    // "~/x" for a path below `home`, the path itself otherwise.
    static QString shownPath(const std::filesystem::path &path, const std::filesystem::path &home);
    // "5 minutes ago", "yesterday", ...: `then` relative to `now` in whole words.
    static QString relativeText(brevane::Date then, brevane::Date now);
    // The first name of the sample workspace's contact at `index` (0-based).
    static QString sampleFirstName(std::size_t index);

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);

    QString content() const;
    QString progressDetail() const;
    QString failureMessage() const;
    QString failureHeadline() const;
    QString failureDetail() const;
    QString decisionsNotice() const;
    // "Couldn't read your saved choices … kept at PATH."
    static QString unreadableDecisionsText(const std::filesystem::path &kept);
    QString accessDetail() const;
    bool offersSettingsPane() const { return host().isMac; }
    QVariantList sourcePlaces() const;
    QString copyInstructions() const { return copyInstructions(host()); }
    QString progressNote() const;
    int badgeCount() const;
    QString statusText() const;
    QString statusSymbol() const;
    QString sampleNote() const;
    QString firstSampleCardTitle() const;
    QString secondSampleCardTitle() const;
    QString demoDraftHandle() const;
    QString demoDraftGoal() const;

    // The root view's creation.
    Q_INVOKABLE void start();
    // The window became active again.
    Q_INVOKABLE void activated();
    // "Try again" and "Check again".
    Q_INVOKABLE void recheckAccess();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openFullDiskAccessSettings();
    Q_INVOKABLE void selectTab(const QString &tab);
    Q_INVOKABLE void dismissDocumentError();
    Q_INVOKABLE void dismissDecisionsNotice();

  signals:
    void appStateChanged();
    void changed();

  private:
    lumora::KivHost host() const { return m_state ? m_state->host : lumora::KivHost::running(); }

    KivAppState *m_state = nullptr; // borrowed
};
