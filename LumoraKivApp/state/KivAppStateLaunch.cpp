// The cached work of the last run, put on the Desk at launch and reconciled with the ledger and
// the decisions before anything reads the work items; and the reminders' holds it uses.
#include "LumoraKivApp/state/KivAppState.hpp"

#include "LumoraKivApp/state/KivOrderings.hpp"

#include "Brevane/work/KivWorkQueueCache.hpp"

namespace KivWorkLedger = brevane::KivWorkLedger;

std::vector<KivAppState::Reminder> KivAppState::activeReminders() const {
    std::vector<Reminder> open;
    for (const auto &reminder : m_dispositions.reminders)
        if (!reminder.completedAt) open.push_back(reminder);
    lumora::KivOrderings::activeReminders(open);
    return open;
}

std::vector<KivWorkLedger::ScheduledHold> KivAppState::reminderHolds() const {
    std::vector<KivWorkLedger::ScheduledHold> holds;
    for (const auto &reminder : activeReminders())
        holds.emplace_back(reminder.title, reminder.handleID, reminder.dueAt);
    return holds;
}

void KivAppState::reconcileCachedWorkOnLaunch() {
    if (m_flags.isDemoMode) return;
    const brevane::Date now = m_clock();
    const auto &support = m_paths.supportFolder;
    auto snapshot = brevane::KivWorkQueueCache::load(now, support);
    // No usable cache: nothing is shown until discovery publishes, and nothing is written.
    if (!snapshot) return;

    auto outcome = KivWorkLedger::reconcile(snapshot->items, m_workLedger, m_dispositions.completedIDs,
                                            m_dispositions.rejectedIDs, reminderHolds(), now);
    // Published unfiltered: the Desk's own filter hides what the decisions exclude.
    setAllWorkItems(std::move(snapshot->items));

    // What the ledger knows as finished, dismissed or held by a reminder stays hidden.
    m_dispositions.completedIDs.insert(outcome.suppressedIDs.begin(), outcome.suppressedIDs.end());
    // A snooze follows its obligation to the item's new id.
    for (const auto &[itemID, earlierID] : outcome.migratedIDs) {
        const auto found = m_dispositions.snoozedUntil.find(earlierID);
        if (found == m_dispositions.snoozedUntil.end()) continue;
        const brevane::Date until = found->second;
        m_dispositions.snoozedUntil.erase(found);
        m_dispositions.snoozedUntil.insert_or_assign(itemID, until);
    }
    m_workLedger = std::move(outcome.entries);

    if (!outcome.suppressedIDs.empty() || !outcome.migratedIDs.empty()) {
        dispositionsDidChange();
        saveDispositions();
    }
    // The file is stored pruned; memory keeps the reconciled entries until the next save.
    KivWorkLedger::save(KivWorkLedger::prune(m_workLedger, now), support);
}
