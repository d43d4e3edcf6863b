#pragma once
// The Lists page's list models: the cards of a section and the people on no list yet. Each takes
// its whole list anew on every change and passes on only the rows that changed (KivSyncedRows),
// so a drop or a decision leaves every other card and chip as drawn.
//
// Main thread only; made and filled by KivWorkspaceModel.
#include "LumoraKivApp/support/KivListModel.hpp"
#include "LumoraKivApp/support/KivSyncedRows.hpp"

#include <QQmlEngine>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <string>
#include <vector>

// The cards of one section, each a map of the card's texts (a row of KivWorkspaceModel's
// liveCardRows(), savedListRows(), groupCardRows() or mergeRows()).
class KivWorkspaceCardsModel : public KivListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by KivWorkspaceModel")
    Q_PROPERTY(int count READ rowTotal NOTIFY countChanged)

  public:
    enum Role { CardRole = Qt::UserRole };
    struct Card {
        QString key;
        QVariantMap card;
    };
    // `keyField`: the field of a card that names it from one change to the next.
    KivWorkspaceCardsModel(QString keyField, QObject *parent);
    void setCards(const QVariantList &cards);
    QHash<int, QByteArray> roleNames() const override { return {{CardRole, "card"}}; }

  signals:
    void countChanged();

  protected:
    int rowTotal() const override { return m_cards.size(); }
    QVariant dataAt(int row, int role) const override;

  private:
    QString m_keyField;
    lumora::KivSyncedRows<Card> m_cards;
};

// The people on no list yet, as the unsorted strip's chips.
class KivUnsortedPeopleModel : public KivListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by KivWorkspaceModel")
    Q_PROPERTY(int count READ rowTotal NOTIFY countChanged)

  public:
    enum Role { IDRole = Qt::UserRole, HandleRole, NameRole, AccessibleNameRole };
    struct Person {
        std::string id;
        std::string handleID;
        std::string name;
        bool operator==(const Person &) const = default;
    };
    using KivListModel::KivListModel;
    void setPeople(std::vector<Person> people);
    const std::vector<Person> &people() const { return m_people.all(); }
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void countChanged();

  protected:
    int rowTotal() const override { return m_people.size(); }
    QVariant dataAt(int row, int role) const override;

  private:
    lumora::KivSyncedRows<Person> m_people;
};
