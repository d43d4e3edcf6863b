/*
 * Backs the sheet of one relationship group: its members, the people in no group who could join,
 * and the actions on them. The state and the group ID may be set in either order; each setter
 * first copies the group with capture, then rebuilds the people with refresh, which needs that
 * copy to recognise members. Later signals from the state rebuild the people but leave a group
 * already copied as it was. The actions only call the state and do not touch the lists here.
 */
#include "LumoraKivApp/lists/KivGroupDetailModel.hpp"

#include "LumoraKivApp/lists/KivListViewSignals.hpp"
#include "LumoraKivApp/state/KivRelationshipCache.hpp"

#include "Brevane/foundation/Text.hpp"

#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace {

QString q(const std::string &text) { return QString::fromStdString(text); }

KivPeopleListModel::Person person(const KivAppState::Relationship &r) {
    return {q(r.id), q(r.handleID), q(r.name), q(r.lastMessagePreview)};
}

} // namespace

KivGroupDetailModel::KivGroupDetailModel(QObject *parent) : QObject(parent) {}

void KivGroupDetailModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    // Without this, a replaced state would go on triggering refresh and capture here.
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state) {
        lumora::KivListViewSignals::connect(m_state, this, &KivGroupDetailModel::refresh);
        // The copy is taken once; a sheet opened before the decisions were read takes it when they arrive.
        connect(m_state, &KivAppState::dispositionsChanged, this, [this] {
            if (!m_group) capture();
        });
    }
    // Must come before refresh, which would otherwise pick members by the group copied from the
    // previous state.
    capture();
    emit appStateChanged();
    refresh();
}

QString KivGroupDetailModel::groupID() const { return q(m_groupID); }

void KivGroupDetailModel::setGroupID(const QString &id) {
    if (m_groupID == id.toStdString()) return;
    m_groupID = id.toStdString();
    capture();
    refresh();
}

void KivGroupDetailModel::capture() {
    // Clearing first means that an unknown ID or a missing state leaves no group, not the previous
    // one. The group is held by value, so it stays valid when the state's own list changes.
    m_group.reset();
    if (m_state) {
        const auto &groups = m_state->dispositions().relationshipGroups;
        const auto found = std::find_if(groups.begin(), groups.end(),
                                        [this](const auto &group) { return group.id == m_groupID; });
        if (found != groups.end()) m_group = *found;
    }
    emit groupChanged();
}

void KivGroupDetailModel::setChoosing(bool choosing) {
    if (m_choosing == choosing) return;
    // Set before refresh runs, because refresh fills the list of ungrouped people only while this
    // flag is true.
    m_choosing = choosing;
    if (m_choosing) {
        refresh();
    } else {
        // The people go first: cleared first, the filter would bring every one of them back into view.
        m_ungrouped.setPeople({});
        m_candidates.setFilterText({});
    }
    emit choosingChanged();
}

// The state's members() and ungroupedRelationships() in one pass, without copying everyone.
void KivGroupDetailModel::refresh() {
    std::vector<KivPeopleListModel::Person> members;
    std::vector<KivPeopleListModel::Person> ungrouped;
    QStringList handles;
    int unsorted = 0;
    if (m_state) {
        // The kept entries name each person's list: no lookup in the decisions per person.
        const auto &kept = lumora::KivRelationshipCache::of(*m_state);
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const auto &r = kept.person(i);
            const auto &group = kept.entry(i).group;
            if (!group) {
                // Counted even when nobody is choosing, so ungroupedCount is right while the list
                // itself stays unbuilt. People in other groups match neither branch and are
                // skipped.
                ++unsorted;
                if (m_choosing) ungrouped.push_back(person(r));
            } else if (m_group && *group == m_group->id) {
                members.push_back(person(r));
                handles.append(members.back().handleID);
            }
        }
    }
    m_members.setPeople(std::move(members));
    if (m_choosing) m_ungrouped.setPeople(std::move(ungrouped));
    m_memberHandles = std::move(handles);
    m_ungroupedCount = unsorted;
    // Emitted once, after the lists, handles and count are all in place, so a slot that reads
    // countText sees the same people as the member list.
    emit changed();
}

std::vector<KivAppState::Relationship> KivGroupDetailModel::members() const {
    if (!m_state || !m_group) return {};
    return m_state->members(*m_group);
}

std::vector<lumora::KivRelationshipGroup> KivGroupDetailModel::otherGroups() const {
    if (!m_state) return {};
    auto groups = m_state->relationshipGroups();
    // Compares with the ID that was set, not the copied group, so the group is left out even when
    // no copy has been found.
    std::erase_if(groups, [this](const auto &group) { return group.id == m_groupID; });
    return groups;
}

QString KivGroupDetailModel::name() const { return m_group ? q(m_group->name) : QString(); }
QString KivGroupDetailModel::symbol() const { return m_group ? q(m_group->symbol) : QString(); }

QString KivGroupDetailModel::accent() const {
    return m_group ? q(std::string(lumora::rawValue(m_group->accent))) : QString();
}

// Built from the ID alone, so it is available without a copied group: the ID "g1" gives
// "group:g1".
QString KivGroupDetailModel::listKey() const { return QStringLiteral("group:") + q(m_groupID); }

QString KivGroupDetailModel::deleteTitle() const {
    return QStringLiteral("Delete ") + name() + QStringLiteral("?");
}

QString KivGroupDetailModel::countText() const {
    return QString::fromStdString(
        brevane::text::counted(static_cast<long long>(m_memberHandles.size()), "contact", "contacts"));
}

QVariantList KivGroupDetailModel::otherGroupRows() const {
    QVariantList rows;
    for (const auto &group : otherGroups())
        rows.append(QVariantMap{{"id", q(group.id)}, {"name", q(group.name)}});
    return rows;
}

// Moving, removing and adding all pass through here. A target of nullopt files the person in no
// group.
void KivGroupDetailModel::file(const QString &handleID, std::optional<std::string> target) {
    if (!m_state || handleID.isEmpty()) return;
    m_state->fileInGroup(handleID.toStdString(), std::move(target));
}

void KivGroupDetailModel::moveTo(const QString &handleID, const QString &target) {
    // An empty target is ignored. Passed on, it would be an empty group ID, which is not the same
    // as nullopt.
    if (!target.isEmpty()) file(handleID, target.toStdString());
}

void KivGroupDetailModel::removeFromGroup(const QString &handleID) { file(handleID, std::nullopt); }

void KivGroupDetailModel::add(const QString &handleID) {
    if (m_group) file(handleID, m_group->id);
}

void KivGroupDetailModel::openConversation(const QString &handleID) {
    if (m_state) m_state->openMessages(handleID.toStdString(), "");
}

void KivGroupDetailModel::deleteGroup() {
    // The copy is kept after the call, so the name and symbol still read as before until capture
    // runs again.
    if (m_state && m_group) m_state->deleteGroup(*m_group);
}
