// Work items from the background passes (keep-in-touch, the heartbeat's promotions): reconciled
// with the ledger and the decisions, appended to the Desk, and kept in the work-analysis cache so
// the next discovery carries them like its own.
#include "LumoraKivApp/state/KivAppState.hpp"

#include "LumoraKivApp/intelligence/KivHeartbeat.hpp"

#include "Brevane/work/KivWorkQueueCache.hpp"

#include <algorithm>

namespace Cache = brevane::KivWorkQueueCache;
namespace KivWorkLedger = brevane::KivWorkLedger;
using Item = brevane::KivWorkQueue::Item;

namespace {

constexpr double kPromotionScore = 3.2;
constexpr std::size_t kPromotionContext = 4;

} // namespace

void KivAppState::appendWorkItems(const std::vector<Item> &items) {
    if (items.empty()) return;
    const brevane::Date now = m_clock();
    auto outcome = KivWorkLedger::reconcile(items, m_workLedger, m_dispositions.completedIDs,
                                            m_dispositions.rejectedIDs, reminderHolds(), now);

    // An item that continues an open obligation takes the place of the one that stood for it.
    std::vector<Item> all = m_allWorkItems;
    if (!outcome.migratedIDs.empty()) {
        std::set<std::string> earlier;
        for (const auto &[itemID, earlierID] : outcome.migratedIDs)
            earlier.insert(earlierID);
        std::erase_if(all, [&earlier](const Item &i) { return earlier.contains(i.id); });
    }
    const bool snoozeMoved = moveSnoozes(outcome.migratedIDs);
    m_workLedger = std::move(outcome.entries);
    KivWorkLedger::save(KivWorkLedger::prune(m_workLedger, m_clock()), m_paths.supportFolder);
    if (snoozeMoved) {
        dispositionsDidChange();
        saveDispositions();
    }

    // An id given twice is added once: the list never holds two items of one id.
    bool added = false;
    for (const auto &i : items) {
        const bool known = std::any_of(all.begin(), all.end(), [&i](const Item &a) { return a.id == i.id; });
        if (outcome.suppressedIDs.contains(i.id) || known) continue;
        all.push_back(i);
        added = true;
    }
    if (!added && outcome.migratedIDs.empty()) return;
    setAllWorkItems(std::move(all));
    setLastUpdated(m_clock());

    const auto snapshot = Cache::load(m_clock(), m_paths.supportFolder);
    Cache::save(snapshot ? snapshot->fingerprints : Cache::Fingerprints{}, m_allWorkItems,
                m_paths.supportFolder);
    if (onWorkQueueRefreshed) onWorkQueueRefreshed();
}

void KivAppState::promote(const std::vector<lumora::KivHeartbeat::Promotion> &promotions,
                          const std::vector<brevane::ContactThread> &threads, brevane::Date now) {
    std::vector<Item> items;
    for (const auto &promotion : promotions) {
        const auto thread = std::find_if(threads.begin(), threads.end(), [&promotion](const auto &t) {
            return t.handleID == promotion.handleID;
        });
        if (thread == threads.end()) continue;
        std::optional<brevane::RawMessage> evidence = promotion.evidence;
        if (!evidence && !thread->messages.empty()) evidence = thread->messages.back();
        if (!evidence) continue;

        const auto name = m_names->find(promotion.handleID);
        const auto &messages = thread->messages;
        const auto contextStart =
            messages.size() > kPromotionContext ? messages.end() - kPromotionContext : messages.begin();
        const double ageHours = std::max(0.0, (now.seconds - evidence->date.seconds) / 3600.0);
        items.emplace_back(lumora::KivHeartbeat::promotionID(promotion), brevane::KivWorkQueue::Kind::promise,
                           promotion.handleID,
                           name != m_names->end() ? std::optional(name->second) : thread->displayName,
                           promotion.title, promotion.reason, *evidence, ageHours, kPromotionScore,
                           std::vector<brevane::RawMessage>(contextStart, messages.end()));
    }
    appendWorkItems(items);
}
