/*
 * Turns the state's groups and fixed lists into menu entries for one person, and a chosen entry
 * back into a state change. Changes of state or open flag rebuild the entries at once, a change of
 * person only while the menu is open. The state is followed only while it is set and the menu is
 * open; setAppState and setActive keep that rule between them.
 */
#include "LumoraKivApp/desk/KivAddToListModel.hpp"

#include <QVariantMap>

#include <algorithm>
#include <optional>

KivAddToListModel::KivAddToListModel(QObject *parent) : QObject(parent) {}

void KivAddToListModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    // While the menu is closed no connection is made; setActive makes it on opening.
    if (state && m_active)
        connect(state, &KivAppState::dispositionsChanged, this, &KivAddToListModel::rebuild);
    rebuild();
    emit inputsChanged();
}

void KivAddToListModel::setActive(bool active) {
    // Without this return a repeated true would connect twice and rebuild twice for each change.
    if (m_active == active) return;
    m_active = active;
    if (m_state) {
        if (m_active)
            connect(m_state, &KivAppState::dispositionsChanged, this, &KivAddToListModel::rebuild);
        else
            disconnect(m_state, &KivAppState::dispositionsChanged, this, &KivAddToListModel::rebuild);
    }
    // On closing, this empties the entries, since rebuild fills them only while active.
    rebuild();
    emit inputsChanged();
}

void KivAddToListModel::setHandleID(const QString &handleID) {
    if (handleID.toStdString() == m_handleID) return;
    m_handleID = handleID.toStdString();
    if (m_active) rebuild();
    emit inputsChanged();
}

void KivAddToListModel::rebuild() {
    std::vector<Entry> entries;
    if (m_state && m_active) {
        // A person without a group gives an empty result, and then no group is marked.
        const auto current = m_state->group(m_handleID);
        for (const auto &group : m_state->relationshipGroups())
            entries.push_back({Entry::Kind::group, group.id, group.name, current && current->id == group.id});
        auto lists = m_state->dispositions().savedSmartLists;
        // Lists with equal times keep their saved order.
        std::stable_sort(lists.begin(), lists.end(),
                         [](const auto &a, const auto &b) { return a.createdAt < b.createdAt; });
        for (const auto &list : lists) {
            if (!list.memberHandleIDs) continue; // a live query is never offered
            const auto &members = *list.memberHandleIDs;
            entries.push_back({Entry::Kind::list, list.id, list.name,
                               std::find(members.begin(), members.end(), m_handleID) != members.end()});
        }
    }
    m_entries = std::move(entries);
    emit entriesChanged();
}

QVariantList KivAddToListModel::entries() const {
    QVariantList out;
    bool firstList = true;
    for (const Entry &entry : m_entries) {
        // With two groups and two lists, only entry 2 carries the divider.
        const bool divider = entry.kind == Entry::Kind::list && firstList;
        if (entry.kind == Entry::Kind::list) firstList = false;
        out.append(QVariantMap{{QStringLiteral("name"), QString::fromStdString(entry.name)},
                               {QStringLiteral("marked"), entry.marked},
                               {QStringLiteral("divider"), divider}});
    }
    return out;
}

void KivAddToListModel::choose(int index) {
    if (!m_state || index < 0 || index >= static_cast<int>(m_entries.size())) return;
    // Copied, because the state change below can trigger rebuild, which replaces m_entries during
    // the call.
    const Entry entry = m_entries[static_cast<std::size_t>(index)];
    if (entry.kind == Entry::Kind::list) {
        if (entry.marked)
            m_state->removeFromSmartList(m_handleID, entry.id);
        else
            m_state->addToSmartList(m_handleID, entry.id);
        return;
    }
    // In place: everyone's decisions are not copied to file one person.
    m_state->fileInGroup(m_handleID, entry.marked ? std::nullopt : std::optional<std::string>(entry.id));
}
