#include "LumoraKivApp/lists/KivPeopleListModel.hpp"

#include <functional>
#include <utility>

void KivPeopleListModel::setPeople(std::vector<Person> people) {
    const int before = rowTotal();
    m_people.sync(
        std::move(people), [](const Person &p) -> const QString & { return p.handleID; },
        std::not_equal_to<>(), rowSignals());
    if (rowTotal() != before) emit countChanged();
}

QHash<int, QByteArray> KivPeopleListModel::roleNames() const {
    return {{IDRole, "personID"}, {HandleRole, "handleID"}, {NameRole, "name"}, {PreviewRole, "preview"}};
}

QVariant KivPeopleListModel::dataAt(int row, int role) const {
    const Person &person = m_people[row];
    switch (role) {
    case IDRole:
        return person.id;
    case HandleRole:
        return person.handleID;
    case NameRole:
        return person.name;
    case PreviewRole:
        return person.preview;
    default:
        return {};
    }
}

KivPeopleFilterModel::KivPeopleFilterModel(KivPeopleListModel *source, QObject *parent)
    : QSortFilterProxyModel(parent), m_source(source) {
    setSourceModel(source);
    connect(this, &QAbstractItemModel::rowsInserted, this, &KivPeopleFilterModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &KivPeopleFilterModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &KivPeopleFilterModel::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &KivPeopleFilterModel::countChanged);
}

void KivPeopleFilterModel::setFilterText(const QString &text) {
    if (text == m_filterText) return;
    m_filterText = text;
    const QString needle = text.trimmed();
    if (needle != m_needle) {
        // One reset, not a signal for each run of rows a keystroke hides or shows: over thousands of
        // people those runs number thousands, and a view follows one reset far faster. The picker
        // puts its highlight back on the first row after each keystroke anyway.
        const bool anyone = m_source->rowCount() > 0; // without people the text shows no one either way
        if (anyone) beginResetModel();
        m_needle = needle;
        if (anyone) endResetModel();
    }
    emit filterTextChanged();
}

QString KivPeopleFilterModel::handleAt(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    return data(index(row, 0), KivPeopleListModel::HandleRole).toString();
}

// Reads the source's rows directly: a QVariant per row and keystroke would cost more than the match.
bool KivPeopleFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const {
    if (m_needle.isEmpty() || sourceParent.isValid()) return true;
    const auto &person = m_source->personAt(sourceRow);
    return person.name.contains(m_needle, Qt::CaseInsensitive) ||
           person.handleID.contains(m_needle, Qt::CaseInsensitive);
}
