#pragma once
// The smart-list creator: hands the user's description to an agent engine of its own as
// "Create a smart list of: " and the trimmed text, watches the number of saved lists and reports
// the new list, then asks to close 1.2 s after the count rose. In demo mode the description is
// answered locally and saved at once; no engine runs.
//
// The engine is private to the sheet: made on first use over the state's relay services, it
// restores and writes no conversation file, so the Agent page's conversation stays as it was.
//
// Main thread only. Borrows the state (set once from QML; it outlives the sheet); owns its
// engine.
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class KivSmartListCreatorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(bool thinking READ thinking NOTIFY changed)
    Q_PROPERTY(bool created READ created NOTIFY changed)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY changed)
    // "", "progress", "created" or "summary", and the status line's text.
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)

  public:
    using Surface = KivRelationshipAgentEngine::Surface;

    static constexpr const char *kQuestionPrefix = "Create a smart list of: ";
    static constexpr const char *kCreatedText = "List created \u2014 it\u2019s live in Saved views.";
    static constexpr const char *kReadingText = "Reading your conversations\u2026";
    static constexpr int kCloseDelayMs = 1200;

    // What the sheet uses of an agent engine; the application's is KivRelationshipAgentEngine in
    // its private mode, tests give a fake.
    class Engine {
      public:
        virtual ~Engine() = default;
        virtual void attach(KivAppState &state) = 0;
        virtual void begin(const std::string &question, Surface surface) = 0;
        virtual void stop() = 0;
        virtual bool thinking() const = 0;
        virtual std::optional<std::string> toolStatus() const = 0;
        // The summary of the last answer; none before the first.
        virtual std::optional<std::string> lastSummary() const = 0;
        // Called on the main thread whenever one of the three above changed.
        virtual void setOnChange(std::function<void()> onChange) = 0;
    };
    using EngineFactory = std::function<std::unique_ptr<Engine>(KivAppState &state)>;

    explicit KivSmartListCreatorModel(QObject *parent = nullptr);
    ~KivSmartListCreatorModel() override;

    // The private engine over the state's relay services.
    static std::unique_ptr<Engine> privateEngine(KivAppState &state);
    // Before the first submission (tests).
    void setEngineFactory(EngineFactory factory) { m_makeEngine = std::move(factory); }
    Engine *engine() const { return m_engine.get(); }
    const QTimer &closeTimer() const { return m_closeTimer; }

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    QString description() const { return m_description; }
    void setDescription(const QString &text);
    bool thinking() const { return m_engine && m_engine->thinking(); }
    bool submitted() const { return m_submitted; }
    // A submission was accepted and the number of saved lists rose since.
    bool created() const;
    bool canCreate() const;
    QString statusKind() const;
    QString statusText() const;

    // The submission (Return in the field, "Create list"); ignored while blank or thinking.
    Q_INVOKABLE void create();
    // "Cancel" or "Done": stops the engine, then asks to close.
    Q_INVOKABLE void cancel();

  signals:
    void appStateChanged();
    void changed();
    // The sheet should close now.
    void closeRequested();

  private:
    std::size_t listCount() const;
    void listsMayHaveChanged();

    KivAppState *m_state = nullptr; // borrowed
    EngineFactory m_makeEngine;
    std::unique_ptr<Engine> m_engine; // made on the first submission outside demo mode
    QString m_description;
    bool m_submitted = false;
    std::size_t m_listCountAtSubmit = 0;
    std::size_t m_lastListCount = 0;
    QTimer m_closeTimer; // single shot: the close after a new list
};
