/*
 * Fills the page of one list, either a group or a saved smart list, with its name, members,
 * figures, quiet people and open work. A changed input or one of two signals of the state leads to
 * recompute(), which looks the list up by kind and id; computeFigures() then derives the rest from
 * the members, and changed() goes out last. The figures are rebuilt whole each time. The actions
 * at the end change the state and leave this object's own fields alone.
 */
#include "LumoraKivApp/people/KivListPageModel.hpp"

#include "LumoraKivApp/support/KivDates.hpp"
#include "LumoraKivApp/support/KivRelativeDate.hpp"

#include "Brevane/work/KivKeepInTouch.hpp"

#include <algorithm>
#include <set>

namespace {

QString qs(const std::string &text) { return QString::fromStdString(text); }

QVariantMap stat(std::int64_t value, const char *label, const char *tint) {
    return {{"value", QString::number(value)},
            {"label", QString::fromUtf8(label)},
            {"tint", QString::fromLatin1(tint)}};
}

} // namespace

KivListPageModel::KivListPageModel(QObject *parent)
    : QObject(parent), m_locale(lumora::KivDates::localeID()) {}

void KivListPageModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    // Without this the old state's signals would go on recomputing this page.
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state) {
        connect(m_state, &KivAppState::derivedViewsChanged, this, &KivListPageModel::recompute);
        connect(m_state, &KivAppState::dispositionsChanged, this, &KivListPageModel::recompute);
    }
    emit inputsChanged();
    recompute();
}

// Kind and id arrive one at a time and each recomputes, so in between the old id is looked up
// under the new kind and may well find nothing.
void KivListPageModel::setKind(const QString &kind) {
    if (m_kind == kind) return;
    m_kind = kind;
    emit inputsChanged();
    recompute();
}

void KivListPageModel::setListID(const QString &id) {
    if (m_listID == id) return;
    m_listID = id;
    emit inputsChanged();
    recompute();
}

void KivListPageModel::setDateSettings(brevane::Calendar calendar, std::string locale) {
    m_calendar = std::move(calendar);
    m_locale = std::move(locale);
    recompute();
}

QString KivListPageModel::emptyText() const {
    return m_kind == QLatin1String("group")
               ? QStringLiteral(
                     "Add people deliberately, or ask Ostrel who belongs in this list based on your "
                     "history.")
               : QStringLiteral(
                     "Nothing matches this saved view right now. Ostrel can revisit the question with "
                     "newer context.");
}

void KivListPageModel::recompute() {
    // Only these two are reset here. Name, symbol, accent and the other texts are written when the
    // list is found and otherwise keep their last values, so they mean something only while
    // m_exists is true.
    m_exists = false;
    m_members.clear();
    const std::string id = m_listID.toStdString();
    if (m_state && m_kind == QLatin1String("group")) {
        for (const auto &group : m_state->relationshipGroups()) {
            if (group.id != id) continue;
            m_exists = true;
            m_name = qs(group.name);
            m_namedBy = group.namedBy;
            m_symbol = qs(group.symbol);
            m_accent = qs(std::string(lumora::rawValue(group.accent)));
            // The prefix keeps a group and a smart list with the same id apart.
            m_listKey = QStringLiteral("group:") + qs(group.id);
            m_definition =
                QStringLiteral("Curated by you \u2014 drag people in, or ask Ostrel to file them here.");
            m_members = m_state->members(group);
            break;
        }
    } else if (m_state && m_kind == QLatin1String("smartList")) {
        for (const auto &list : m_state->dispositions().savedSmartLists) {
            if (list.id != id) continue;
            m_exists = true;
            m_name = qs(list.name);
            m_namedBy = list.namedBy;
            m_symbol = QStringLiteral("sparkle.magnifyingglass");
            m_accent = QStringLiteral("forest"); // the kit's accent
            m_listKey = QStringLiteral("list:") + qs(list.id);
            m_definition =
                QStringLiteral("\u201C") + qs(list.query) + QStringLiteral("\u201D") +
                (list.memberHandleIDs ? QStringLiteral(" \u2014 members chosen by Ostrel from evidence.")
                                      : QStringLiteral(" \u2014 matches live as your messages change."));
            m_members = m_state->contacts(list);
            break;
        }
    }
    // Without a state the date is a mere filler: m_exists is false then, and computeFigures()
    // returns before it reads it.
    computeFigures(m_state ? m_state->now() : brevane::Date{});
    emit changed();
}

void KivListPageModel::computeFigures(brevane::Date now) {
    m_quietEntries.clear();
    m_stats.clear();
    m_attention.clear();
    m_quiet.clear();
    m_roster.clear();
    // The results are cleared above this test, so a list that is gone or empty shows none of the
    // old ones. Past it m_state is set, since m_exists becomes true only with a state.
    if (!m_exists || m_members.empty()) return;

    std::set<std::string> handles;
    for (const auto &member : m_members)
        handles.insert(member.handleID);
    // Keeps the order of visibleWorkItems(), which decides below who gets the few attention
    // places.
    std::vector<brevane::KivWorkQueue::Item> items;
    for (auto &item : m_state->visibleWorkItems())
        if (handles.contains(item.handleID)) items.push_back(std::move(item));
    const auto &muted = m_state->dispositions().mutedHandles;

    // Both count muted members too, though the quiet entries leave them out. One goes by days
    // since touch and the other by the last message, so they need not add up to the number of
    // members.
    std::int64_t quiet30 = 0;
    std::int64_t active = 0;
    for (const auto &member : m_members) {
        const auto thread = m_state->thread(member.handleID);
        // -1: no thread, or never touched. A plain integer: GCC's -O2 misreads an optional here.
        std::int64_t days = -1;
        if (thread)
            if (const auto since = brevane::KivKeepInTouch::daysSinceTouch(*thread, now)) days = *since;
        // A `days` of -1 is below any threshold of zero or more, so a member without a known touch
        // is not taken for quiet.
        if (days >= kQuietFigureDays) ++quiet30;
        if (now.since(member.lastMessageAt) <= kActiveSeconds) ++active;
        const bool isMuted = muted.contains(member.handleID);
        if (!isMuted && days >= kGoneQuietDays)
            m_quietEntries.push_back({member.handleID, member.name, days});

        // The first case that fits gives the badge: open work comes before muted, so a muted
        // member with 2 open loops reads "2 open loops", not Personal. Only then do the days
        // count: 45, if past the threshold, gives a warm "45d", and a figure below it tells who
        // wrote last.
        QString badge;
        QString tint = QStringLiteral("mutedInk");
        if (member.openLoopCount == 1) {
            badge = QStringLiteral("Needs you");
            tint = QStringLiteral("accent");
        } else if (member.openLoopCount >= 2) {
            badge = QStringLiteral("%1 open loops").arg(member.openLoopCount);
            tint = QStringLiteral("accent");
        } else if (isMuted) {
            badge = QStringLiteral("Personal");
        } else if (days < kGoneQuietDays) {
            badge = member.lastMessageIsFromMe ? QStringLiteral("Last from you")
                                               : QStringLiteral("Last from them");
        } else {
            badge = QStringLiteral("%1d").arg(days);
            tint = QStringLiteral("warm");
        }
        m_roster.push_back(QVariantMap{{"handleID", qs(member.handleID)},
                                       {"name", qs(member.name)},
                                       {"preview", qs(member.lastMessagePreview)},
                                       {"badge", badge},
                                       {"badgeTint", tint}});
    }
    // Sorting has to come before the cut, or members silent the longest could be dropped. Equal
    // days keep the members' order.
    std::stable_sort(m_quietEntries.begin(), m_quietEntries.end(),
                     [](const QuietEntry &a, const QuietEntry &b) { return a.daysQuiet > b.daysQuiet; });
    if (m_quietEntries.size() > kQuietLimit) m_quietEntries.resize(kQuietLimit);
    for (const auto &entry : m_quietEntries)
        m_quiet.push_back(QVariantMap{{"handleID", qs(entry.handleID)},
                                      {"name", qs(entry.name)},
                                      {"days", QStringLiteral("%1d").arg(entry.daysQuiet)}});

    const auto loops = static_cast<std::int64_t>(items.size());
    m_stats = {stat(static_cast<std::int64_t>(m_members.size()), "People", "ink"),
               stat(loops, "Open loops", loops > 0 ? "accent" : "ink"),
               stat(quiet30, "Quiet 30+ days", quiet30 > 0 ? "warm" : "ink"),
               stat(active, "Active \u00B7 30 days", "ink")};

    for (std::size_t i = 0; i < items.size() && i < kAttentionLimit; ++i) {
        const auto &item = items[i];
        m_attention.push_back(
            QVariantMap{{"id", qs(item.id)},
                        {"handleID", qs(item.handleID)},
                        {"name", qs(m_state->displayName(item.handleID, item.displayName))},
                        {"title", qs(item.title)},
                        {"when", qs(lumora::KivRelativeDate::text(item.evidence.date, now, m_calendar))}});
    }
}

void KivListPageModel::askOstrel() {
    if (!m_state || !m_exists) return;
    // State, name and question are taken before setTab(), whose signals may reach recompute() or
    // the page; nothing of this object is read after it.
    KivAppState *state = m_state;
    const std::string name = m_name.toStdString();
    const auto question = brevane::text::Line::compose(
        "Review my list “{}”. Tell me what has changed, who needs me, who has gone quiet, and the most "
        "useful next moves.",
        {lumora::nameValue(name, m_namedBy)});
    state->setTab(KivAppState::Tab::agent);
    if (auto *engine = state->agentEngine()) engine->begin(question);
}

void KivListPageModel::deleteList() {
    if (!m_state || !m_exists) return;
    KivAppState *state = m_state;
    const std::string id = m_listID.toStdString();
    if (m_kind == QLatin1String("group")) {
        for (const auto &group : state->relationshipGroups())
            if (group.id == id) {
                state->deleteGroup(group);
                // Stops at once, as deleteGroup() may change the very groups being walked.
                break;
            }
    } else {
        // Works on a copy that is set back whole; saving comes after, because saveDispositions()
        // is handed nothing and can only store what the state has by then.
        auto dispositions = state->dispositions();
        std::erase_if(dispositions.savedSmartLists, [&id](const auto &list) { return list.id == id; });
        state->setDispositions(std::move(dispositions));
        state->saveDispositions();
    }
    // Runs even when no list had the id, so the page closes in either case.
    state->setDetail(std::nullopt);
}

void KivListPageModel::browsePeople() {
    if (!m_state) return;
    m_state->setTab(KivAppState::Tab::contacts);
    // Already on People: the tab does not change, so the page closes here.
    m_state->setDetail(std::nullopt);
}

void KivListPageModel::openPerson(const QString &handleID) {
    if (m_state) m_state->setDetail(KivAppState::Detail{KivAppState::PersonDetail{handleID.toStdString()}});
}
