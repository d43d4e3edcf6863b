#pragma once
// Model-driven work discovery: which conversations go to the model and how (neutral keys
// "thread_<n>", speakers "THEM"/"YOU", numbered messages), batches of bounded size, the
// instructions, one relay request per batch (feature "priority_inbox"), strict validation of
// the answers against what was sent, stable ids, scores, the merge with carried work and the
// ranking. Holds no state between calls; every function but the relay calls is pure.
#include "LumoraKivApp/intelligence/KivPassServices.hpp"

#include "Brevane/sources/ContactThread.hpp"
#include "Brevane/sources/NamelessNames.hpp"
#include "Brevane/work/KivWorkLedger.hpp"
#include "Brevane/work/KivWorkQueue.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lumora::KivWorkQueueIntelligence {

using brevane::ContactThread;
using brevane::Date;
using brevane::RawMessage;
using Item = brevane::KivWorkQueue::Item;
using LedgerByHandle = std::map<std::string, std::vector<brevane::KivWorkLedger::Entry>>;
using ScheduledByHandle = std::map<std::string, std::vector<brevane::KivWorkLedger::ScheduledHold>>;

inline constexpr std::size_t kMaxConversationsPerBatch = 18;
inline constexpr std::size_t kMaxBatchBytes = 125'000;
inline constexpr std::size_t kMaxOpenItems = 8;
inline constexpr std::size_t kMessageCharacters = 320;
inline constexpr std::size_t kOpenTitleCharacters = 140;
inline constexpr std::int64_t kContextCount = 20;
inline constexpr std::int64_t kFullScanLimit = 100;
inline constexpr double kLookbackSeconds = 1'296'000; // 15 days
inline constexpr std::size_t kWaveSize = 3;
inline constexpr std::size_t kMaxTasksPerConversation = 4;
inline constexpr std::size_t kMaxRankedItems = 80;

// One conversation as the model sees it.
struct Conversation {
    struct Message {
        std::int64_t index = 0;
        std::string sentAt;
        std::string speaker; // "YOU" or "THEM"
        std::string text;
        bool operator==(const Message &) const = default;
    };
    struct OpenItem {
        std::string itemID;
        std::string title;
        std::string anchoredAt;
        bool operator==(const OpenItem &) const = default;
    };
    std::string threadKey;
    std::string person;
    std::vector<Message> messages;
    std::optional<std::int64_t> newEvidenceStartsAtIndex;
    std::optional<std::vector<OpenItem>> currentlyOpen; // present exactly with the start index

    // Compact JSON, keys in field order, absent optionals omitted.
    std::string encoded() const;
    bool operator==(const Conversation &) const = default;
};

// What reading an answer needs of a sent thread. The thread's full history stays with the
// caller: a copy of every thread in the batches doubled a run's memory.
struct BatchThread {
    std::string handleID;
    bool operator==(const BatchThread &) const = default;
};

// One relay request's worth of conversations and the maps that read its answer (by key).
struct Batch {
    std::vector<Conversation> conversations;
    std::map<std::string, BatchThread> threadsByKey;
    std::map<std::string, std::string> namesByKey;        // the "person" label sent
    std::map<std::string, std::string> displayNamesByKey; // the real name the item keeps
    std::map<std::string, std::vector<RawMessage>> messageWindowsByKey;
    std::map<std::string, std::int64_t> newEvidenceStartByKey;
    std::map<std::string, std::set<std::string>> incumbentIDsByKey;

    // The user message: the JSON array of the conversations.
    std::string payload() const;
};

// ---- batches and instructions ----

std::vector<Batch> makeBatches(const std::vector<ContactThread> &threads,
                               const std::map<std::string, std::string> &names,
                               const brevane::NamelessNames &nameless, Date now,
                               const std::optional<std::set<std::string>> &scope,
                               const std::map<std::string, std::int64_t> &appendedAfterMessageCount,
                               const std::map<std::string, std::vector<Item>> &incumbentByHandle);

std::string systemPrompt(Date now, const std::vector<std::string> &dismissedTitles);
std::string dismissedSection(const std::vector<std::string> &dismissedTitles);
std::string ledgerSection(const Batch &batch, const LedgerByHandle &ledgerByHandle,
                          const ScheduledByHandle &scheduledByHandle, Date now);

// ---- answers ----

struct ModelResponse {
    struct Task {
        std::string threadKey, kind, title, reason;
        std::vector<std::int64_t> evidenceIndices;
        std::int64_t anchorIndex = 0;
        std::int64_t priority = 0;
    };
    struct Resolution {
        std::string threadKey, itemID;
        std::vector<std::int64_t> evidenceIndices;
        std::string reason;
    };
    std::vector<Task> tasks;
    std::vector<Resolution> resolved; // a missing list reads as empty
};

// notConfigured: no relay in this build; refused: the relay turned the app secret away.
enum class Failure { atCapacity, unreachable, invalidResponse, notConfigured, refused, other };
std::string_view caseName(Failure failure);

struct BatchResult {
    std::vector<Item> items;
    bool completed = false;
    std::set<std::string> handleIDs;
    std::set<std::string> resolvedItemIDs;
    std::optional<Failure> failure;
};

struct DiscoveryResult {
    std::vector<Item> items;
    std::int64_t batchCount = 0;
    std::int64_t completedBatchCount = 0;
    std::set<std::string> analyzedHandleIDs;
    std::optional<Failure> failure;
};

// The text from the first "{" to the last "}" decoded strictly; nullopt when unreadable.
std::optional<ModelResponse> decode(std::string_view text);
std::vector<Item> validatedItems(const std::vector<ModelResponse::Task> &tasks, const Batch &batch, Date now,
                                 const LedgerByHandle &ledgerByHandle);
std::set<std::string> validatedResolutionIDs(const std::vector<ModelResponse::Resolution> &resolutions,
                                             const Batch &batch);
std::string stableID(brevane::KivWorkQueue::Kind kind, std::string_view handle, const RawMessage &evidence);
// First item of each id, larger score first then newer evidence, at most 80.
std::vector<Item> rankedUnique(const std::vector<Item> &items);

// ---- the run ----

struct DiscoveryInput {
    std::vector<ContactThread> threads;
    std::map<std::string, std::string> names;
    brevane::NamelessNames nameless; // a person without a safe name goes by theirs
    Date now;
    std::optional<std::set<std::string>> scope;
    std::vector<Item> carried;
    std::map<std::string, std::int64_t> appendedAfterMessageCount;
    std::map<std::string, std::vector<Item>> incumbentByHandle;
    std::vector<std::string> dismissedTitles;
    LedgerByHandle ledgerByHandle;
    ScheduledByHandle scheduledByHandle;
};

// (batches finished, total batches, provisional ranked items); called on the discovery thread.
using ProgressCallback = std::function<void(std::int64_t, std::int64_t, const std::vector<Item> &)>;

// One relay request for one batch; blocks; never throws.
BatchResult analyze(const Batch &batch, Date now, const std::vector<std::string> &dismissedTitles,
                    const LedgerByHandle &ledgerByHandle, const ScheduledByHandle &scheduledByHandle,
                    const KivPassServices &services, std::stop_token stop = {});

// Runs the batches in waves of at most three concurrent requests, checking `stop` before each
// wave (a started wave is awaited). Blocks the calling (worker) thread; never throws.
DiscoveryResult discover(const DiscoveryInput &input, const KivPassServices &services,
                         const ProgressCallback &onProgress = nullptr, std::stop_token stop = {});

// The same on a worker thread; `onProgress` and `done` run on that worker. `services` must
// outlive the thread; destroying the jthread cancels between waves and joins.
std::jthread discoverAsync(DiscoveryInput input, const KivPassServices &services, ProgressCallback onProgress,
                           std::function<void(DiscoveryResult)> done);

} // namespace lumora::KivWorkQueueIntelligence
