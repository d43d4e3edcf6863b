/*
 * Holds the agent's answers in a vector and serves them to views as a flat list, converting the
 * strings to Qt's on each read. Every change to the vector is paired with the matching model
 * signal, so views stay in step with it. Adding and replacing also announce the count, while an
 * update rewrites one row in place and leaves count and order alone.
 */
#include "LumoraKivApp/agent/KivAgentResultsModel.hpp"

#include <QStringList>

#include <algorithm>

KivAgentResultsModel::KivAgentResultsModel(QObject *parent) : QAbstractListModel(parent) {}

int KivAgentResultsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant KivAgentResultsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const AgentResult &r = m_rows[static_cast<std::size_t>(index.row())];
    const auto text = [](const std::string &s) { return QString::fromStdString(s); };
    switch (role) {
    case resultIDRole:
        return text(r.id);
    case queryRole:
        return text(r.query);
    case titleRole:
        return text(r.title);
    case summaryRole:
        return text(r.summary);
    case contactNamesRole: {
        QStringList names;
        for (const auto &c : r.contacts)
            names << text(c.name);
        return names;
    }
    case canSaveRole:
        return r.canSave;
    case sourcesRole: {
        QStringList sources;
        for (const auto &s : r.sources)
            sources << text(s);
        return sources;
    }
    case isIntelligentRole:
        return r.isIntelligent;
    case actionTitlesRole: {
        QStringList titles;
        for (const auto &a : r.actions)
            titles << text(a.title);
        return titles;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> KivAgentResultsModel::roleNames() const {
    return {{resultIDRole, "resultID"},
            {queryRole, "query"},
            {titleRole, "title"},
            {summaryRole, "summary"},
            {contactNamesRole, "contactNames"},
            {canSaveRole, "canSave"},
            {sourcesRole, "sources"},
            {isIntelligentRole, "isIntelligent"},
            {actionTitlesRole, "actionTitles"}};
}

void KivAgentResultsModel::append(AgentResult result) {
    // Taken before the push, so it is the new row's index: with 3 answers held, the next goes in
    // at row 3.
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    m_rows.push_back(std::move(result));
    endInsertRows();
    emit countChanged();
}

void KivAgentResultsModel::update(AgentResult result) {
    const auto found = std::find_if(m_rows.begin(), m_rows.end(),
                                    [&result](const AgentResult &row) { return row.id == result.id; });
    // An id that matches no row changes nothing and sends no signal; if several rows shared the
    // id, the first would be replaced.
    if (found == m_rows.end()) return;
    *found = std::move(result);
    const QModelIndex changed = index(static_cast<int>(found - m_rows.begin()));
    // Without a list of roles, this tells views that any role of the row may have changed.
    emit dataChanged(changed, changed);
}

void KivAgentResultsModel::replace(std::vector<AgentResult> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    // Sent even when the new rows are as many as the old.
    emit countChanged();
}
