/*
 * Keeps the rows in step with a new list of actions by the smallest row changes, and serves their
 * fields to the view by role. setActions first drops rows whose id is gone, then walks the new
 * list and inserts, moves or refreshes each row in place. The due days live in a separate map by
 * work-item id, so a row can need a refresh although its action is unchanged.
 */
#include "LumoraKivApp/desk/KivDeskActionsModel.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace {

using Action = lumora::KivDeskModel::Action;

// Joins several lambdas into one visitor with an overload for each type. The guide below lets the
// types be deduced from the lambdas.
template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

bool sameValue(const Action &a, const Action &b) { return a.value == b.value; }

} // namespace

KivDeskActionsModel::KivDeskActionsModel(QObject *parent) : KivListModel(parent) {}

void KivDeskActionsModel::setActions(std::vector<Action> actions,
                                     const std::map<std::string, std::string> &dueByItemID) {
    // The new map is in place before any signal goes out, so a view reading dataAt gets the new
    // due days. The old map is kept to find the rows whose day changed.
    const std::map<std::string, std::string> previousDueBy = std::exchange(m_dueBy, dueByItemID);
    auto dueByOf = [](const std::map<std::string, std::string> &map, const Action &action) {
        const auto *item = std::get_if<lumora::KivDeskModel::Item>(&action.value);
        if (!item) return std::string();
        auto found = map.find(item->id);
        return found == map.end() ? std::string() : found->second;
    };
    std::set<std::string> wanted;
    for (const Action &action : actions)
        wanted.insert(action.id());
    // Runs from the end, so that an erased row does not shift those still to be checked.
    for (int row = static_cast<int>(m_rows.size()) - 1; row >= 0; --row) {
        if (wanted.contains(m_rows[static_cast<std::size_t>(row)].id())) continue;
        beginRemoveRows({}, row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
    }
    // Rows before target already match the new list, so the search starts at target. From A, B, C
    // to C, A, B: C moves from 2 to 0, after which A and B are already in place.
    for (std::size_t target = 0; target < actions.size(); ++target) {
        const std::string id = actions[target].id();
        auto found = std::find_if(m_rows.begin() + static_cast<std::ptrdiff_t>(target), m_rows.end(),
                                  [&](const Action &row) { return row.id() == id; });
        const int to = static_cast<int>(target);
        if (found == m_rows.end()) {
            beginInsertRows({}, to, to);
            m_rows.insert(m_rows.begin() + to, actions[target]);
            endInsertRows();
            continue;
        }
        const int from = static_cast<int>(found - m_rows.begin());
        if (from != to) {
            // A row only moves up here, as from is greater than to, so the destination needs no
            // correction for the row taken out.
            beginMoveRows({}, from, from, {}, to);
            Action moved = std::move(*found);
            m_rows.erase(found);
            m_rows.insert(m_rows.begin() + to, std::move(moved));
            endMoveRows();
        }
        // Only a changed action or due day is announced, so untouched rows are not redrawn.
        if (!sameValue(m_rows[target], actions[target]) ||
            dueByOf(previousDueBy, m_rows[target]) != dueByOf(m_dueBy, actions[target])) {
            m_rows[target] = actions[target];
            emit dataChanged(index(to), index(to));
        }
    }
}

QHash<int, QByteArray> KivDeskActionsModel::roleNames() const {
    return {{IdRole, "actionId"},     {KindRole, "kind"},     {TitleRole, "title"},
            {HandleRole, "handleID"}, {ItemIdRole, "itemID"}, {DueByRole, "dueBy"}};
}

int KivDeskActionsModel::rowTotal() const { return static_cast<int>(m_rows.size()); }

QVariant KivDeskActionsModel::dataAt(int row, int role) const {
    // The row must lie below rowTotal(), as it indexes m_rows directly.
    const Action &action = m_rows[static_cast<std::size_t>(row)];
    switch (role) {
    case IdRole:
        return QString::fromStdString(action.id());
    case KindRole:
        // The visitor must cover every type an action can hold; a new one does not compile until
        // it is named here and for the handle.
        return QString::fromLatin1(
            std::visit(Overload{[](const lumora::KivDeskModel::Item &) { return "work"; },
                                [](const brevane::KivManualTask &) { return "task"; },
                                [](const lumora::KivDeskModel::Reminder &) { return "reminder"; }},
                       action.value));
    case TitleRole:
        return QString::fromStdString(
            std::visit([](const auto &value) { return value.title; }, action.value));
    case HandleRole:
        return QString::fromStdString(std::visit(
            Overload{[](const lumora::KivDeskModel::Item &item) { return item.handleID; },
                     [](const brevane::KivManualTask &task) { return task.handleID.value_or(std::string()); },
                     [](const lumora::KivDeskModel::Reminder &reminder) { return reminder.handleID; }},
            action.value));
    case ItemIdRole:
        return QString::fromStdString(std::visit([](const auto &value) { return value.id; }, action.value));
    case DueByRole: {
        const auto *item = std::get_if<lumora::KivDeskModel::Item>(&action.value);
        // Rows that are not work items share the end iterator with items without a due day, so one
        // test gives both an empty string.
        auto found = item ? m_dueBy.find(item->id) : m_dueBy.end();
        return found == m_dueBy.end() ? QString() : QString::fromStdString(found->second);
    }
    default:
        return {};
    }
}
