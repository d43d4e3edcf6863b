/*
 * Works out a list's keep-in-touch figures from three inputs: the state, the list's key and its
 * members' handles. Each setter stores its input and emits `changed`, in whatever order they
 * arrive, and the getters compute afresh from what is set at that moment. Threads and open work
 * are looked up per handle in the relationship cache, while the rhythm is found in the decisions
 * under the list's key. Before a state is set, the getters fall back to zeros and empty lists.
 */
#include "LumoraKivApp/lists/KivListPulseModel.hpp"

#include "LumoraKivApp/lists/KivListViewSignals.hpp"
#include "LumoraKivApp/state/KivRelationshipCache.hpp"

#include "Brevane/work/KivKeepInTouch.hpp"

#include <QVariantMap>

#include <algorithm>
#include <utility>

KivListPulseModel::KivListPulseModel(QObject *parent) : QObject(parent) {}

void KivListPulseModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state) {
        lumora::KivListViewSignals::connect(m_state, this, &KivListPulseModel::changed);
    }
    emit appStateChanged();
    emit changed();
}

void KivListPulseModel::setListKey(const QString &key) {
    if (m_listKey == key.toStdString()) return;
    m_listKey = key.toStdString();
    emit changed();
}

QStringList KivListPulseModel::memberHandleList() const {
    QStringList list;
    for (const auto &handle : m_members)
        list.append(QString::fromStdString(handle));
    return list;
}

void KivListPulseModel::setMemberHandleList(const QStringList &handles) {
    std::vector<std::string> list;
    for (const auto &handle : handles)
        list.push_back(handle.toStdString());
    setMembers(std::move(list));
}

void KivListPulseModel::setMembers(std::vector<std::string> handles) {
    // The comparison includes order, so the same people in a new order do count as a change. An
    // equal list stays silent, which spares QML reading every property again.
    if (m_members == handles) return;
    m_members = std::move(handles);
    emit changed();
}

// The kept visible work by handle: a read per member, not a walk of every item.
std::int64_t KivListPulseModel::outstanding(const std::string &handleID) const {
    // Dereferences m_state unchecked: callers must test it first, as statLine() and quietMembers()
    // do. A handle with no entry has 0 open items.
    const auto &work = lumora::KivRelationshipCache::of(*m_state).openWork();
    const auto found = work.find(handleID);
    return found == work.end() ? 0 : found->second.count;
}

std::string KivListPulseModel::statLine() const {
    std::int64_t open = 0;
    if (m_state)
        for (const auto &handle : m_members)
            open += outstanding(handle);
    // With 12 members, 3 open items and 2 quiet members this gives "12 people · 3 outstanding · 2
    // quiet 30+ days"; when nobody is quiet the last part is left off.
    std::string line =
        std::to_string(m_members.size()) + " people \u00B7 " + std::to_string(open) + " outstanding";
    if (const int quiet = quietCount(static_cast<int>(kCountedAfterDays)); quiet > 0)
        line += " \u00B7 " + std::to_string(quiet) + " quiet 30+ days";
    return line;
}

int KivListPulseModel::quietCount(int atLeastDays) const {
    if (!m_state) return 0;
    // Read once, so that all members are measured against the same moment.
    const auto now = m_state->now();
    int count = 0;
    for (const auto &handle : m_members) {
        const auto *thread = lumora::KivRelationshipCache::thread(*m_state, handle);
        if (!thread) continue;
        // A thread without messages counts as touched today.
        if (brevane::KivKeepInTouch::daysSinceTouch(*thread, now).value_or(0) >= atLeastDays) ++count;
    }
    return count;
}

std::vector<KivListPulseModel::QuietMember> KivListPulseModel::quietMembers() const {
    std::vector<QuietMember> quiet;
    if (!m_state) return quiet;
    const auto now = m_state->now();
    const auto &muted = m_state->dispositions().mutedHandles;
    for (const auto &handle : m_members) {
        if (muted.contains(handle)) continue;
        const auto *thread = lumora::KivRelationshipCache::thread(*m_state, handle);
        if (!thread) continue;
        const auto days = brevane::KivKeepInTouch::daysSinceTouch(*thread, now);
        // A thread without messages has no day count and is never listed. The limit is inclusive:
        // 13 days is left out, 14 is listed.
        if (!days || *days < kListedAfterDays) continue;
        quiet.push_back(
            {handle, m_state->displayName(handle, thread->displayName), *days, outstanding(handle)});
    }
    // Longest quiet first; the stable sort keeps ties in the sheet's order. Days of 20, 45 and 20
    // become 45, then the first 20, then the second.
    std::stable_sort(quiet.begin(), quiet.end(),
                     [](const auto &a, const auto &b) { return a.daysQuiet > b.daysQuiet; });
    // The cut must come after the sort, or it would keep the first five members found instead of
    // the five quietest.
    if (quiet.size() > kListLimit) quiet.resize(kListLimit);
    return quiet;
}

QVariantList KivListPulseModel::quietMemberRows() const {
    QVariantList rows;
    for (const auto &member : quietMembers()) {
        const auto name = QString::fromStdString(member.name);
        // The figures leave as finished text: 45 days is "45d", and no open items gives an empty
        // string instead of "0 outstanding".
        rows.append(QVariantMap{{"handleID", QString::fromStdString(member.handleID)},
                                {"name", name},
                                {"days", QString::number(member.daysQuiet) + QStringLiteral("d")},
                                {"outstanding", member.outstanding > 0 ? QString::number(member.outstanding) +
                                                                             QStringLiteral(" outstanding")
                                                                       : QString()},
                                {"accessibleName", QStringLiteral("Open the conversation with ") + name}});
    }
    return rows;
}

std::optional<std::int64_t> KivListPulseModel::rhythm() const {
    if (!m_state) return std::nullopt;
    const auto &rules = m_state->dispositions().keepInTouch;
    const auto found = rules.find(m_listKey);
    // No entry under the key means no rhythm, which cadence() turns into 0 for QML.
    if (found == rules.end()) return std::nullopt;
    return found->second;
}

int KivListPulseModel::cadence() const { return static_cast<int>(rhythm().value_or(0)); }

void KivListPulseModel::setCadence(int days) {
    // An empty key belongs to no list, so nothing is written under it.
    if (!m_state || m_listKey.empty()) return;
    // 30 is passed on as 30, while 0 or 45 becomes nullopt. `changed` is not emitted here; a
    // refresh comes through the state signal connected in setAppState().
    m_state->setKeepInTouch(m_listKey,
                            days == 30 || days == 90 ? std::optional<std::int64_t>(days) : std::nullopt);
}

void KivListPulseModel::openConversation(const QString &handleID) {
    if (m_state) m_state->openMessages(handleID.toStdString(), "");
}
