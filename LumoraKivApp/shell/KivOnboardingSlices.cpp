/*
 * Holds the starter-list rows for a QML view. The model decides nothing itself: show() receives
 * the complete wanted rows and works out the smallest notification that brings the view in line,
 * while data() serves them by role.
 */
#include "LumoraKivApp/shell/KivOnboardingSlices.hpp"

#include <algorithm>

KivOnboardingSlices::KivOnboardingSlices(QObject *parent) : QAbstractListModel(parent) {}

int KivOnboardingSlices::rowCount(const QModelIndex &parent) const {
    // A flat list: rows have no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant KivOnboardingSlices::data(const QModelIndex &index, int role) const {
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const Row &row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case NameRole:
        return row.name;
    case SymbolRole:
        return row.symbol;
    case AccentRole:
        return row.accent;
    case TickedRole:
        return row.ticked;
    default:
        return {};
    }
}

QHash<int, QByteArray> KivOnboardingSlices::roleNames() const {
    return {{NameRole, "name"}, {SymbolRole, "symbol"}, {AccentRole, "accent"}, {TickedRole, "ticked"}};
}

void KivOnboardingSlices::show(std::vector<Row> rows) {
    const auto sameList = [](const Row &a, const Row &b) {
        return a.name == b.name && a.symbol == b.symbol && a.accent == b.accent;
    };
    // Compares everything but the ticks, lengths included. Only a different list resets the model,
    // which makes views rebuild their delegates; toggling the second of three rows sends just one
    // dataChanged, for row 1.
    if (!std::equal(rows.begin(), rows.end(), m_rows.begin(), m_rows.end(), sameList)) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].ticked == m_rows[i].ticked) continue;
        m_rows[i].ticked = rows[i].ticked;
        const QModelIndex changed = index(static_cast<int>(i));
        emit dataChanged(changed, changed, {TickedRole});
    }
}
