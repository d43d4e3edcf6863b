// The follow-through heartbeat: the keep-in-touch pass, then one small-model recheck of the due
// watch-list entries on a worker, whose promotions become Desk items.
#include "LumoraKivApp/state/KivAppState.hpp"

#include "LumoraKivApp/intelligence/KivHeartbeat.hpp"

#include <algorithm>
#include <chrono>

namespace KivHeartbeat = lumora::KivHeartbeat;
namespace KivWorkLedger = brevane::KivWorkLedger;
using Entry = brevane::KivChecklist::Entry;

namespace {

constexpr std::int64_t kMaxTokens = 1200;

} // namespace

// At most one run is under way: m_heartbeatRunning is set here, and each later early return and
// both worker callbacks clear it. A new exit must clear it too, or no further heartbeat starts.
void KivAppState::runHeartbeat() {
    if (m_flags.isDemoMode || !std::holds_alternative<Ready>(m_phase) || m_heartbeatRunning) return;
    m_heartbeatRunning = true;
    const brevane::Date now = m_clock();
    // Runs before the check for the model, which it doesn't need, so lapsed rhythms reach the Desk
    // even when the model is unavailable.
    runKeepInTouchPass(now);
    if (!m_services.ai.available()) {
        m_heartbeatRunning = false;
        return;
    }

    const auto all = m_checklist->entries();
    std::vector<Entry> kept;
    std::copy_if(all.begin(), all.end(), std::back_inserter(kept), [&](const Entry &e) {
        return now.since(e.date) < KivHeartbeat::maxEntryAge &&
               !m_dispositions.mutedHandles.contains(e.handleID);
    });
    // The kept list is a filtered copy, so equal sizes mean nothing was dropped and the write can
    // be skipped.
    if (kept.size() != all.size()) m_checklist->replace(kept);
    setWatchListCount(static_cast<int>(m_checklist->entries().size()));

    // A copy, because the success callback needs these threads after the call, when the live lists
    // may have changed.
    std::vector<brevane::ContactThread> conversations = threads();
    conversations.insert(conversations.end(), groupThreadList().begin(), groupThreadList().end());
    const auto due = KivHeartbeat::dueEntries(kept, conversations, now);
    if (due.empty()) {
        m_heartbeatRunning = false;
        return;
    }

    std::map<std::string, std::vector<std::string>> openTitles;
    for (const auto &i : visibleWorkItems())
        openTitles[i.handleID].push_back(i.title);
    for (const auto &r : activeReminders())
        openTitles[r.handleID].push_back(r.title);
    std::map<std::string, std::vector<KivHeartbeat::ClosedWork>> closed;
    // Work closed longer ago than the oldest entry still watched is left out of the payload.
    const brevane::Date closedSince = now.adding(-KivHeartbeat::maxEntryAge);
    for (const auto &e : m_workLedger) {
        const bool finished =
            e.status == KivWorkLedger::Status::done || e.status == KivWorkLedger::Status::dismissed;
        if (finished && e.statusAt >= closedSince) closed[e.handleID].push_back({e.title, e.statusAt});
    }
    // Newest closed work comes first; the stable sort leaves equal times in ledger order.
    for (auto &[handle, list] : closed)
        std::stable_sort(list.begin(), list.end(),
                         [](const auto &a, const auto &b) { return a.closedAt > b.closedAt; });

    auto payload =
        KivHeartbeat::makePayload(due, conversations, *m_names, *m_nameless, openTitles, closed, now);
    if (!payload) {
        m_heartbeatRunning = false;
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto dueCount = due.size();
    // Shared between the worker, which sends the body, and the success callback, which reads the
    // answer against the same payload; const, as both threads hold it.
    auto shared = std::make_shared<const KivHeartbeat::Payload>(std::move(*payload));
    // The callbacks reuse the time taken at the start, so the prompt, the outcome and the
    // promotions agree with the choice of due entries however long the call takes.
    m_heartbeatTask.start(
        [shared, now, &services = m_services](std::stop_token stop) {
            const auto blocks = services.ai.chat(
                KivHeartbeat::systemPrompt(now), {brevane::Agent::ChatMessage::user(shared->body)}, {}, 0,
                "heartbeat", kMaxTokens, "anthropic-small", [](const std::string &) {}, stop);
            return lumora::pass::joinedText(blocks);
        },
        [this, shared, kept, threads = std::move(conversations), now, start,
         dueCount](const std::string &text) {
            auto outcome = KivHeartbeat::outcome(text, *shared, kept, now);
            // Entries noted while the call was out (triage notes) are not in the kept list; they
            // would be lost by the replace.
            for (const auto &e : m_checklist->entries())
                if (std::find(kept.begin(), kept.end(), e) == kept.end()) outcome.entries.push_back(e);
            m_checklist->replace(outcome.entries);
            // Counted from the checklist after the replace, so entries noted during the call are
            // included.
            setWatchListCount(static_cast<int>(m_checklist->entries().size()));
            if (m_services.agentLog)
                m_services.agentLog->note("heartbeat",
                                          std::to_string(dueCount) + " checked \u2192 " +
                                              std::to_string(outcome.promotions.size()) + " promoted",
                                          lumora::pass::elapsedMs(start),
                                          static_cast<std::int64_t>(shared->body.size()));
            // Given the copied threads, so each promotion is looked up among the conversations the
            // payload was built from, not those of a later refresh.
            promote(outcome.promotions, threads, now);
            m_heartbeatRunning = false;
        },
        [this, start](const std::exception_ptr &error) {
            if (m_services.agentLog)
                m_services.agentLog->note("heartbeat_failed", lumora::pass::errorDetail(error),
                                          lumora::pass::elapsedMs(start));
            // A failed call leaves the watch list alone, so the entries that were due stay on it
            // for a later heartbeat.
            m_heartbeatRunning = false;
        });
}
