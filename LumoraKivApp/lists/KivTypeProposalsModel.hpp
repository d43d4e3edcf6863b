#pragma once
// The type proposals sheet's view-model: working while types are being drafted (whatever the list
// holds), else the empty text or the proposals with their member lines, and the sheet's answers.
//
// Main thread only. Borrows the state (set from QML; it outlives the sheet).
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <string>

class KivTypeProposalsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    // "working", "empty" or "list".
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QVariantList proposals READ proposalRows NOTIFY changed)
    Q_PROPERTY(bool canAcceptAll READ canAcceptAll NOTIFY changed)

  public:
    static constexpr std::size_t kNamedMembers = 5;

    explicit KivTypeProposalsModel(QObject *parent = nullptr);

    // The first five members' names joined by ", ", then " + N more" for the rest.
    static std::string memberLine(const KivAppState &state, const brevane::KivTypeProposal &proposal);

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);

    QString body() const;
    QVariantList proposalRows() const;
    bool canAcceptAll() const { return m_state && !m_state->typeProposals().empty(); }

    Q_INVOKABLE void accept(const QString &proposalID);
    Q_INVOKABLE void skip(const QString &proposalID);
    // Drops every proposal and marks the grouping onboarding done; the sheet closes after.
    Q_INVOKABLE void notNow();
    // One group per proposal as listed at the press; the sheet closes after.
    Q_INVOKABLE void acceptAll();

  signals:
    void appStateChanged();
    void changed();

  private:
    KivAppState *m_state = nullptr; // borrowed
};
