/*
 * Ranks the work items by the brief, sets aside those it puts on a later day, and joins the rest
 * with due reminders and due tasks into one action list. The subtitle, the queue line, the empty
 * card and the real brief card depend on that list's length, so a change to actions() reaches them
 * all. A second chain gathers later work of three kinds and sorts it by date. Results are not
 * stored: a call to actions() filters and sorts again, against the same fixed `now`.
 */
#include "LumoraKivApp/desk/KivDeskModel.hpp"

#include "LumoraKivApp/state/KivSampleNames.hpp"
#include "LumoraKivApp/support/KivDates.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <set>

namespace lumora {

namespace {

// Merges lambdas into one visitor. The visitors below have no catch-all, so a new variant
// alternative without its own lambda stops the build.
template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

constexpr double kWeekdayLabelHorizon = 518'400; // six days: nearer dates read as a weekday

bool hasItemOf(const std::vector<brevane::KivWorkQueue::Item> &items, std::string_view handle) {
    return std::any_of(items.begin(), items.end(), [&](const auto &item) { return item.handleID == handle; });
}

} // namespace

// The prefix keeps the kinds apart: a work item and a task that both have id "7" become "work-7"
// and "task-7".
std::string KivDeskModel::Action::id() const {
    return std::visit(Overload{[](const Item &item) { return "work-" + item.id; },
                               [](const brevane::KivManualTask &task) { return "task-" + task.id; },
                               [](const Reminder &reminder) { return "reminder-" + reminder.id; }},
                      value);
}

std::string KivDeskModel::FutureWork::id() const {
    return std::visit(
        Overload{[](const brevane::KivManualTask &task) { return "task-" + task.id; },
                 [](const Reminder &reminder) { return "reminder-" + reminder.id; },
                 [](const brevane::KivScheduledAgentTask &task) { return "agent-task-" + task.id; }},
        value);
}

brevane::Date KivDeskModel::FutureWork::date() const {
    return std::visit(
        Overload{[](const brevane::KivManualTask &task) { return task.dueAt.value_or(task.createdAt); },
                 [](const Reminder &reminder) { return reminder.dueAt; },
                 [](const brevane::KivScheduledAgentTask &task) { return task.nextFireAt; }},
        value);
}

KivDeskModel::KivDeskModel(Inputs inputs, brevane::Calendar calendar, std::string locale)
    : m_in(std::move(inputs)), m_calendar(std::move(calendar)), m_locale(std::move(locale)) {}

// Items the brief doesn't name follow the ranked ones in their incoming order. With A, B, C, D
// visible and a brief order of C, X, A, the ranks are C 0, X 1, A 2 and the result is C, A, B, D;
// X matches nothing and adds no entry.
std::vector<KivDeskModel::Item> KivDeskModel::orderedItems() const {
    std::vector<Item> items = m_in.visibleWorkItems;
    if (!m_in.brief || m_in.brief->orderedItemIDs.empty()) return items;
    std::map<std::string, int> rank;
    // emplace leaves an existing key alone, so an id listed twice keeps its first place.
    for (std::size_t i = 0; i < m_in.brief->orderedItemIDs.size(); ++i)
        rank.emplace(m_in.brief->orderedItemIDs[i], static_cast<int>(i));
    auto rankOf = [&](const Item &item) {
        auto found = rank.find(item.id);
        return found == rank.end() ? INT_MAX : found->second;
    };
    // Must be stable: unranked items all tie at INT_MAX, and std::sort would be free to shuffle
    // them.
    std::stable_sort(items.begin(), items.end(),
                     [&](const Item &a, const Item &b) { return rankOf(a) < rankOf(b); });
    return items;
}

std::vector<brevane::KivManualTask> KivDeskModel::dueTasks() const {
    return brevane::KivManualTaskSchedule::due(m_in.manualTasks, m_in.now);
}

std::vector<brevane::KivManualTask> KivDeskModel::laterTasks() const {
    return brevane::KivManualTaskSchedule::scheduled(m_in.manualTasks, m_in.now);
}

std::vector<KivDeskModel::Action> KivDeskModel::actions() const {
    std::vector<Action> out;
    for (const Reminder &reminder : m_in.dueReminders)
        out.push_back({reminder});
    for (const brevane::KivManualTask &task : dueTasks())
        out.push_back({task});
    // Taken from schedulables(), not from the brief's map: an item whose deferral day is
    // unreadable or not ahead of today is missing from this set, so it stays an action instead of
    // dropping out of both lists.
    std::set<std::string> deferred;
    for (const Schedulable &followUp : schedulables())
        deferred.insert(followUp.item.id);
    for (const Item &item : orderedItems())
        if (!deferred.contains(item.id)) out.push_back({item});
    return out;
}

std::optional<brevane::Date> KivDeskModel::scheduleDate(std::string_view day,
                                                        const brevane::Calendar &calendar) {
    auto parts = KivDates::parseDay(day);
    if (!parts) return std::nullopt;
    return calendar.date(parts->year, parts->month, parts->day, 9, 0, 0);
}

std::vector<KivDeskModel::Schedulable> KivDeskModel::schedulables() const {
    std::vector<Schedulable> out;
    if (!m_in.brief) return out;
    // The cutoff is the next midnight. At 15:00 on March 4 it is March 5, 00:00: a deferral to
    // March 4 means 09:00 that day and is skipped, one to March 5 means 09:00 on the 5th and is
    // kept.
    const brevane::Date tomorrow = m_calendar.addingDays(m_calendar.startOfDay(m_in.now), 1);
    for (const Item &item : orderedItems()) {
        auto day = m_in.brief->deferredByItemID.find(item.id);
        if (day == m_in.brief->deferredByItemID.end()) continue;
        auto dueAt = scheduleDate(day->second, m_calendar);
        if (!dueAt || *dueAt < tomorrow) continue;
        out.push_back({item, *dueAt, dueLabel(*dueAt)});
    }
    return out;
}

// Tomorrow goes by calendar day, not by hours: at 23:00, a date two hours later counts. It is
// tested first because such a date would also pass the weekday test.
std::string KivDeskModel::dueLabel(brevane::Date date) const {
    if (m_calendar.dayNumber(date) == m_calendar.dayNumber(m_in.now) + 1) return "tomorrow";
    // The seventh day would repeat today's weekday name, so the limit lies before it. From
    // Tuesday, March 4 at 15:00 it is Monday, March 10 at 15:00: 09:00 on the 10th reads "Monday"
    // in English, 09:00 on the 11th "Mar 11".
    if (date < m_in.now.adding(kWeekdayLabelHorizon))
        return KivDates::format(date, "EEEE", m_calendar, m_locale);
    return KivDates::format(date, "MMM d", m_calendar, m_locale);
}

// Cuts from the end, so work items give way before reminders and tasks do. Set showAllActions
// before the call.
std::vector<KivDeskModel::Action> KivDeskModel::visibleActions() const {
    std::vector<Action> all = actions();
    if (showAllActions || all.size() <= kCollapsedActionCount) return all;
    all.resize(kCollapsedActionCount);
    return all;
}

std::string KivDeskModel::queueDetail() const {
    std::string text = std::to_string(actions().size()) + " open";
    if (m_in.snoozedCount > 0) text += " \u00B7 " + std::to_string(m_in.snoozedCount) + " snoozed";
    return text;
}

std::vector<KivDeskModel::FutureWork> KivDeskModel::futureWork() const {
    std::vector<FutureWork> out;
    for (const brevane::KivManualTask &task : laterTasks())
        out.push_back({task});
    for (const Reminder &reminder : m_in.scheduledReminders)
        out.push_back({reminder});
    for (const brevane::KivScheduledAgentTask &task : m_in.scheduledAgentTasks)
        out.push_back({task});
    // Stable, so entries with equal dates stay in the order added: tasks, reminders, agent tasks.
    std::stable_sort(out.begin(), out.end(),
                     [](const FutureWork &a, const FutureWork &b) { return a.date() < b.date(); });
    return out;
}

// A running scan decides the text first. After that, a failed or partial scan is named just when
// no action remains; otherwise the count is shown.
std::string KivDeskModel::subtitleText() const {
    const std::size_t n = actions().size();
    if (m_in.isAnalyzingWork) {
        if (m_in.discoveryProgress)
            return "Reading your conversations \u00B7 " + std::to_string(m_in.discoveryProgress->first) +
                   " of " + std::to_string(m_in.discoveryProgress->second) + " complete";
        return n == 0 ? "Reading conversations for open work\u2026"
                      : "Updating your priorities from new context\u2026";
    }
    if (n == 0 && m_in.workAnalysisFailed)
        return "Ostrel couldn\u2019t check your conversations for open work.";
    if (n == 0 && m_in.workAnalysisIsPartial) return "Ostrel checked only some of your conversations so far.";
    if (n == 0) return "Nothing needs you right now. Ostrel will keep watch.";
    if (n == 1) return "One open thread, ready for a decision.";
    return std::to_string(n) + " open threads, ordered by what needs you next.";
}

std::string KivDeskModel::analysisDetailText() const {
    if (m_in.discoveryProgress)
        return "Analyzed " + std::to_string(m_in.discoveryProgress->first) + " of " +
               std::to_string(m_in.discoveryProgress->second) +
               " groups of conversations \u2014 busiest threads first.";
    return "Ostrel is connecting recent messages and checking what is still open.";
}

// Sample texts are tied to a contact's handle, so once that contact's item leaves the list the
// headline moves to the first remaining item.
std::optional<std::string> KivDeskModel::demoBriefHeadline() const {
    const std::vector<Item> items = orderedItems();
    const auto &first = KivSampleNames::contact(1);
    if (hasItemOf(items, first.handle))
        return std::string(first.firstName) + " first \u2014 the deck has a 3pm deadline.";
    if (!items.empty()) return items.front().title + " first.";
    return std::nullopt;
}

std::string KivDeskModel::demoBriefDetail() const {
    const std::vector<Item> items = orderedItems();
    std::vector<std::string> sentences;
    const auto &third = KivSampleNames::contact(3);
    const auto &second = KivSampleNames::contact(2);
    if (hasItemOf(items, third.handle))
        sentences.push_back(std::string(third.firstName) + "\u2019s training plan is already due.");
    if (hasItemOf(items, second.handle))
        sentences.push_back(std::string(second.firstName) + "\u2019s offer call can wait until midday.");
    std::string detail;
    for (const std::string &sentence : sentences)
        detail += (detail.empty() ? "" : " ") + sentence;
    return detail;
}

// Demo mode returns before the real brief is looked at. Otherwise the card needs a brief and at
// least one action, so it goes away when everything left is deferred.
std::optional<KivDeskModel::BriefCard> KivDeskModel::briefCard() const {
    if (m_in.isDemoMode) {
        auto headline = demoBriefHeadline();
        if (!headline || headline->empty()) return std::nullopt;
        return BriefCard{*headline, demoBriefDetail(), "Sample workspace"};
    }
    if (!m_in.brief || actions().empty()) return std::nullopt;
    std::string footnote = m_in.isAnalyzingWork ? "Previous brief \u00B7 refreshing now"
                                                : "Updated " + relativeAge(m_in.brief->generatedAt);
    return BriefCard{m_in.brief->headline, m_in.brief->body, footnote};
}

// Measured from the snapshot's `now`, so the age stands still until a new model is built.
std::string KivDeskModel::relativeAge(brevane::Date date) const {
    return KivDates::relative(date, m_in.now, m_calendar);
}

KivDeskModel::EmptyCard KivDeskModel::emptyCard(bool workAnalysisFailed, bool workAnalysisIsPartial) const {
    if (!actions().empty()) return EmptyCard::none;
    if (m_in.isAnalyzingWork) return EmptyCard::analyzing;
    if (workAnalysisFailed) return EmptyCard::failed;
    if (workAnalysisIsPartial) return EmptyCard::partial;
    return EmptyCard::clear;
}

// Needs a non-empty list, while emptyCard() reports a partial scan on an empty one, so the two
// can't show together.
bool KivDeskModel::showsPartialNote(bool workAnalysisIsPartial) const {
    return workAnalysisIsPartial && !actions().empty();
}

std::string KivDeskModel::futureWorkToggleText() const {
    const auto work = futureWork();
    if (work.empty()) return {};
    // One entry is one thing: a reminder or a future task, never both words in the plural.
    if (work.size() == 1)
        return std::holds_alternative<Reminder>(work.front().value) ? "1 reminder" : "1 future task";
    return std::to_string(work.size()) + " reminders & future tasks";
}

// The early return also guards the unsigned subtraction. With a limit of 8, a total of 8 gives no
// text and 11 gives "Show 3 more".
std::string KivDeskModel::showMoreText(std::size_t total, bool showingAll) {
    if (total <= kCollapsedActionCount) return {};
    return showingAll ? "Show fewer" : "Show " + std::to_string(total - kCollapsedActionCount) + " more";
}

} // namespace lumora
