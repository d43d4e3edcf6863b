#pragma once
// The rules behind the page widgets: the back bar's action, the keep-in-touch rhythm menu of one
// key, and the activity chart of one conversation.
//
// Main thread only. Each borrows the state (set from QML; it outlives the page).
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Closes the open page; the tab stays.
class KivBackBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState MEMBER m_state NOTIFY appStateChanged)

  public:
    explicit KivBackBarModel(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE void back();

  signals:
    void appStateChanged();

  private:
    KivAppState *m_state = nullptr;
};

// "No rhythm", "Monthly" (30 days), "Quarterly" (90 days) for one keep-in-touch key. A stored
// rhythm of any other length selects no choice (-1).
class KivRhythmModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY inputsChanged)
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY inputsChanged)
    Q_PROPERTY(QStringList choices READ choices CONSTANT)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)

  public:
    static constexpr std::array<std::optional<std::int64_t>, 3> kDays{std::nullopt, 30, 90};

    explicit KivRhythmModel(QObject *parent = nullptr) : QObject(parent) {}
    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    QString key() const { return m_key; }
    void setKey(const QString &key);
    static QStringList choices() { return {"No rhythm", "Monthly", "Quarterly"}; }
    int currentIndex() const;
    Q_INVOKABLE void choose(int index);

  signals:
    void inputsChanged();
    void currentIndexChanged();

  private:
    KivAppState *m_state = nullptr;
    QString m_key;
};

// The bars of one conversation's last twelve months, recomputed when the state's inputs change.
class KivActivityBarsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY inputsChanged)
    Q_PROPERTY(QString handleID READ handleID WRITE setHandleID NOTIFY inputsChanged)
    // One map per month, oldest first: height (points) and fill (opacity of the accent).
    Q_PROPERTY(QVariantList bars READ bars NOTIFY barsChanged)

  public:
    explicit KivActivityBarsModel(QObject *parent = nullptr) : QObject(parent) {}
    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);
    QString handleID() const { return m_handleID; }
    void setHandleID(const QString &handleID);
    QVariantList bars() const { return m_bars; }
    // The same bars for any messages; the chart of a group or a list passes its own.
    static QVariantList barsFor(const std::vector<brevane::RawMessage> &messages, brevane::Date now);

  public slots:
    void recompute();

  signals:
    void inputsChanged();
    void barsChanged();

  private:
    KivAppState *m_state = nullptr;
    QString m_handleID;
    QVariantList m_bars = barsFor({}, brevane::Date{});
};
