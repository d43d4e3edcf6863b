#pragma once
// The grouping onboarding's rows: one per pending classifier suggestion, in the state's order,
// with the name to show, the evidence words and the group the suggestion would make; the
// count badge, the groups of the "Move to" menu, and the row and footer actions. Rows are read
// from the state every time, so a handled suggestion leaves on the next read.
//
// Main thread only. Borrows the state (set once from QML; it outlives the sheet).
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <optional>

class KivGroupingOnboardingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KivAppState *appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    // The "Move to" menu: every group in the state's order, as id and name.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY changed)

  public:
    using Suggestion = brevane::KivRelationshipClassifier::Suggestion;

    explicit KivGroupingOnboardingModel(QObject *parent = nullptr);

    KivAppState *appState() const { return m_state; }
    void setAppState(KivAppState *state);

    QVariantList rows() const;
    // The count and " left", whatever the count.
    QString countText() const;
    bool isEmpty() const;
    QVariantList groups() const;

    // Files the contact into the first group of the category, or a new one made for it.
    Q_INVOKABLE void accept(const QString &suggestionID);
    // Files the contact into that group; never makes one.
    Q_INVOKABLE void moveTo(const QString &suggestionID, const QString &groupID);
    // Puts the suggestion aside for good; the contact's grouping stays.
    Q_INVOKABLE void notNow(const QString &suggestionID);
    // Records that grouping onboarding is done; the sheet then closes.
    Q_INVOKABLE void finish();

  signals:
    void appStateChanged();
    void changed();

  private:
    std::optional<Suggestion> suggestion(const QString &id) const;

    KivAppState *m_state = nullptr; // borrowed
};
