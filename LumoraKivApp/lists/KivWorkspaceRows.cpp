/*
 * Takes a complete new list each time and matches it by key against the rows already held, so a
 * view hears only of the differences. Cards are keyed by a field named at construction, people by
 * their id. The count signal follows the sync, and only if the number of rows changed.
 */
#include "LumoraKivApp/lists/KivWorkspaceRows.hpp"

#include <functional>
#include <utility>

namespace {

QString q(const std::string &text) { return QString::fromStdString(text); }

} // namespace

KivWorkspaceCardsModel::KivWorkspaceCardsModel(QString keyField, QObject *parent)
    : KivListModel(parent), m_keyField(std::move(keyField)) {}

void KivWorkspaceCardsModel::setCards(const QVariantList &cards) {
    std::vector<Card> next;
    next.reserve(static_cast<std::size_t>(cards.size()));
    for (const auto &card : cards) {
        auto map = card.toMap();
        // Braced initialisers run left to right, so the key is read before the map is moved away;
        // keep this order.
        next.push_back({map.value(m_keyField).toString(), std::move(map)});
    }
    const int before = rowTotal();
    m_cards.sync(
        std::move(next), [](const Card &c) { return c.key; },
        [](const Card &old, const Card &fresh) { return old.card != fresh.card; }, rowSignals());
    if (rowTotal() != before) emit countChanged();
}

QVariant KivWorkspaceCardsModel::dataAt(int row, int role) const {
    return role == CardRole ? QVariant(m_cards[row].card) : QVariant();
}

void KivUnsortedPeopleModel::setPeople(std::vector<Person> people) {
    const int before = rowTotal();
    // The comparison covers all of a person's fields, so someone renamed keeps the same row, which
    // is reported as changed.
    m_people.sync(
        std::move(people), [](const Person &p) -> const std::string & { return p.id; }, std::not_equal_to<>(),
        rowSignals());
    if (rowTotal() != before) emit countChanged();
}

QHash<int, QByteArray> KivUnsortedPeopleModel::roleNames() const {
    return {{IDRole, "personID"},
            {HandleRole, "handleID"},
            {NameRole, "name"},
            {AccessibleNameRole, "accessibleName"}};
}

QVariant KivUnsortedPeopleModel::dataAt(int row, int role) const {
    const Person &person = m_people[row];
    switch (role) {
    case IDRole:
        return q(person.id);
    case HandleRole:
        return q(person.handleID);
    case NameRole:
        return q(person.name);
    case AccessibleNameRole:
        return q(person.name) + QStringLiteral(", drag onto a list");
    default:
        return {};
    }
}
