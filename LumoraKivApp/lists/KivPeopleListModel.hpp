#pragma once
// People as a list a view scrolls without making a row per person: the group sheet's members and
// its "Choose contact" picker. KivPeopleListModel keeps the rows (a change passes on only the
// rows it moved, added, removed or changed); KivPeopleFilterModel narrows them to the people
// whose name or handle holds the typed text, letter case aside (a new text resets its rows once).
//
// Main thread only; filled by the sheet's view-model.
#include "LumoraKivApp/support/KivListModel.hpp"
#include "LumoraKivApp/support/KivSyncedRows.hpp"

#include <QQmlEngine>
#include <QSortFilterProxyModel>
#include <QString>

#include <vector>

class KivPeopleListModel : public KivListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by a sheet's view-model")
    Q_PROPERTY(int count READ rowTotal NOTIFY countChanged)

  public:
    enum Role { IDRole = Qt::UserRole, HandleRole, NameRole, PreviewRole };
    struct Person {
        QString id;
        QString handleID;
        QString name;
        QString preview;
        bool operator==(const Person &) const = default;
    };
    using KivListModel::KivListModel;
    void setPeople(std::vector<Person> people);
    const std::vector<Person> &people() const { return m_people.all(); }
    // `row` in range; during a change, as the signals so far have left the rows.
    const Person &personAt(int row) const { return m_people[row]; }
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void countChanged();

  protected:
    int rowTotal() const override { return m_people.size(); }
    QVariant dataAt(int row, int role) const override;

  private:
    lumora::KivSyncedRows<Person> m_people;
};

class KivPeopleFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by a sheet's view-model")
    // Trimmed before it is matched; empty keeps everyone.
    Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY filterTextChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    explicit KivPeopleFilterModel(KivPeopleListModel *source, QObject *parent = nullptr);

    QString filterText() const { return m_filterText; }
    void setFilterText(const QString &text);
    int count() const { return rowCount(); }
    // The handle of the row at `row` as the view shows it; empty out of range.
    Q_INVOKABLE QString handleAt(int row) const;

  signals:
    void filterTextChanged();
    void countChanged();

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

  private:
    KivPeopleListModel *m_source; // the parent's, outlives this
    QString m_filterText;
    QString m_needle; // trimmed
};
