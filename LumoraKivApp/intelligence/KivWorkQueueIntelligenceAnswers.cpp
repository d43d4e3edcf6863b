// Work discovery, second half: reading the model's answer, validation, ids, scores, ranking.
#include "LumoraKivApp/intelligence/KivWorkQueueIntelligence.hpp"

#include "Brevane/foundation/EnumWords.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <cmath>

namespace lumora::KivWorkQueueIntelligence {

namespace json = brevane::json;
namespace text = brevane::text;
namespace dates = brevane::dates;
using brevane::KivWorkQueue::Kind;

namespace {

std::vector<std::int64_t> intList(const json::Json &object, std::string_view key) {
    std::vector<std::int64_t> out;
    for (const auto &v : json::getArray(object, key))
        out.push_back(json::asInt(v));
    return out;
}

// Holds one word for each of the six Failure cases. A new case needs its own entry and a larger
// array size.
constexpr brevane::EnumWords kFailureWords{std::array<std::pair<Failure, std::string_view>, 6>{{
    {Failure::atCapacity, "atCapacity"},
    {Failure::unreachable, "unreachable"},
    {Failure::invalidResponse, "invalidResponse"},
    {Failure::notConfigured, "notConfigured"},
    {Failure::refused, "refused"},
    {Failure::other, "other"},
}}};

} // namespace

std::string_view caseName(Failure value) { return kFailureWords.word(value); }

std::optional<ModelResponse> decode(std::string_view answer) {
    // Taking the outermost braces drops prose or code fences around the object. With braces in the
    // wrong order, as in "} {", there is nothing to read.
    const auto open = answer.find('{');
    const auto close = answer.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    const std::string_view object = answer.substr(open, close - open + 1);
    if (!text::isValidUtf8(object)) return std::nullopt;
    // A DecodeError from any one field rejects the whole answer, not just the task or resolution
    // it occurred in.
    try {
        const json::Json root = json::parse(object);
        json::requireObject(root, "answer");
        ModelResponse response;
        for (const auto &t : json::getArray(root, "tasks")) {
            json::requireObject(t, "thread");
            ModelResponse::Task task;
            task.threadKey = json::getString(t, "threadKey");
            task.kind = json::getString(t, "kind");
            task.title = json::getString(t, "title");
            task.reason = json::getString(t, "reason");
            task.evidenceIndices = intList(t, "evidenceIndices");
            task.anchorIndex = json::getInt(t, "anchorIndex");
            task.priority = json::getInt(t, "priority");
            response.tasks.push_back(std::move(task));
        }
        // Null counts as a missing list; any other value that is not an array rejects the answer.
        if (auto it = root.find("resolved"); it != root.end() && !it->is_null()) {
            if (!it->is_array()) throw json::DecodeError("resolved is not an array");
            for (const auto &r : *it) {
                json::requireObject(r, "item");
                response.resolved.push_back({json::getString(r, "threadKey"), json::getString(r, "itemID"),
                                             intList(r, "evidenceIndices"), json::getString(r, "reason")});
            }
        }
        return response;
    } catch (const json::DecodeError &) {
        return std::nullopt;
    }
}

// The id depends on the kind, the handle and the anchor message, not on the model's title or
// reason, so a task reworded in a later run keeps its id. Any change to the format of this input
// changes the ids, and ones computed earlier no longer match.
std::string stableID(Kind kind, std::string_view handle, const RawMessage &evidence) {
    // Whole seconds, so a difference in the fraction that rounds to the same second does not alter
    // the id.
    const std::int64_t seconds = dates::clampToInt64(std::round(evidence.date.unixSeconds()));
    std::string input(brevane::KivWorkQueue::rawValue(kind));
    input += '|';
    input += handle;
    input += '|';
    input += std::to_string(seconds);
    input += '|';
    input += evidence.text;
    return std::string(brevane::KivWorkQueue::rawValue(kind)) + "-" + brevane::fnv1a64Hex(input);
}

// Each task passes the checks in turn, and one that fails is skipped while the others stand.
// Accepted items keep the order of the answer; sorting is left to rankedUnique.
std::vector<Item> validatedItems(const std::vector<ModelResponse::Task> &tasks, const Batch &batch, Date now,
                                 const LedgerByHandle &ledgerByHandle) {
    // Stands in for a handle without ledger entries, so that the call below can bind a reference
    // in both cases.
    static const std::vector<brevane::KivWorkLedger::Entry> noEntries;
    const Date cutoff = now.adding(-kLookbackSeconds);
    std::map<std::string, std::size_t> acceptedPerKey;
    std::set<std::string> acceptedIDs;
    std::vector<Item> out;
    for (const auto &task : tasks) {
        auto thread = batch.threadsByKey.find(task.threadKey);
        if (thread == batch.threadsByKey.end()) continue;
        const std::string &handle = thread->second.handleID;
        auto kind = brevane::KivWorkQueue::kindFromRaw(task.kind);
        if (!kind) continue;
        if (task.evidenceIndices.empty()) continue;
        auto windowIt = batch.messageWindowsByKey.find(task.threadKey);
        if (windowIt == batch.messageWindowsByKey.end() || windowIt->second.empty()) continue;
        const auto &window = windowIt->second;
        const auto length = static_cast<std::int64_t>(window.size());
        const std::int64_t anchor = task.anchorIndex;
        if (anchor < 0 || anchor >= length) continue;
        // In an incremental conversation the messages before the start index are context only.
        // With a start of 5, an anchor of 4 is refused and 5 is accepted.
        if (auto start = batch.newEvidenceStartByKey.find(task.threadKey);
            start != batch.newEvidenceStartByKey.end() && anchor < start->second)
            continue;

        // Indices outside the window are dropped one by one; the task fails only when none is
        // left. Sorting has to come first, since both unique and binary_search rely on it.
        std::vector<std::int64_t> evidence;
        for (auto i : task.evidenceIndices)
            if (i >= 0 && i < length) evidence.push_back(i);
        std::sort(evidence.begin(), evidence.end());
        evidence.erase(std::unique(evidence.begin(), evidence.end()), evidence.end());
        if (evidence.empty()) continue;
        // The anchor must be part of the evidence. With six entries the oldest makes room:
        // [1,2,3,4,5,6] and anchor 9 become [2,3,4,5,6,9].
        if (!std::binary_search(evidence.begin(), evidence.end(), anchor)) {
            if (evidence.size() >= 6) evidence.erase(evidence.begin());
            evidence.push_back(anchor);
            std::sort(evidence.begin(), evidence.end());
        }

        std::string title = text::trim(task.title);
        std::string reason = text::trim(task.reason);
        const auto titleLength = text::characterCount(title), reasonLength = text::characterCount(reason);
        if (titleLength < 3 || titleLength > 140 || reasonLength < 3 || reasonLength > 280) continue;

        // Tasks refused above, or by the age check below, do not raise the count, so malformed
        // ones cannot crowd out a later good one.
        std::size_t &count = acceptedPerKey[task.threadKey];
        if (count >= kMaxTasksPerConversation) continue;

        const RawMessage &anchorMessage = window[static_cast<std::size_t>(anchor)];
        // An anchor older than the 15-day lookback is accepted only if the ledger entries for this
        // handle permit it.
        if (anchorMessage.date < cutoff) {
            auto entries = ledgerByHandle.find(handle);
            if (!brevane::KivWorkLedger::permitsStaleAnchor(
                    title, handle, entries == ledgerByHandle.end() ? noEntries : entries->second))
                continue;
        }

        ++count; // a duplicate dropped just below still takes one of the places
        std::string id = stableID(*kind, handle, anchorMessage);
        // Two tasks of the same kind anchored on the same message share an id, and the first one
        // wins.
        if (!acceptedIDs.insert(id).second) continue;

        // Keeps the five earliest entries besides the anchor: [1,2,3,4,5,6,7,8] with anchor 8
        // becomes [1,2,3,4,5,8]. The second sort restores message order, as the anchor was added
        // last.
        if (evidence.size() > 6) {
            std::vector<std::int64_t> kept;
            for (auto i : evidence)
                if (i != anchor && kept.size() < 5) kept.push_back(i);
            kept.push_back(anchor);
            std::sort(kept.begin(), kept.end());
            evidence = std::move(kept);
        }
        std::vector<RawMessage> context;
        context.reserve(evidence.size());
        for (auto i : evidence)
            context.push_back(window[static_cast<std::size_t>(i)]);

        // A message dated after `now` counts as age zero, which keeps the age term of the score
        // from exceeding 1.
        const double ageHours = std::max(0.0, now.since(anchorMessage.date) / 3600.0);
        const auto priority = static_cast<double>(std::clamp<std::int64_t>(task.priority, 1, 5));
        // The age term lies between 0 and 1 and one priority step is worth 2, so age only orders
        // items of equal priority. Priority 3 scores 7 when new and 6.5 after 120 hours; a new
        // item of priority 2 scores 5.
        const double score = 1.0 / (ageHours / 120.0 + 1.0) + 2.0 * priority;

        std::optional<std::string> displayName;
        if (auto name = batch.displayNamesByKey.find(task.threadKey); name != batch.displayNamesByKey.end())
            displayName = name->second;
        out.emplace_back(std::move(id), *kind, handle, std::move(displayName), std::move(title),
                         std::move(reason), anchorMessage, ageHours, score, std::move(context));
    }
    return out;
}

// Stricter than validatedItems, because an accepted id marks open work as resolved: the item must
// be among the incumbents of that same conversation, and a single bad index refuses the entry.
std::set<std::string> validatedResolutionIDs(const std::vector<ModelResponse::Resolution> &resolutions,
                                             const Batch &batch) {
    std::set<std::string> out;
    for (const auto &r : resolutions) {
        auto window = batch.messageWindowsByKey.find(r.threadKey);
        if (window == batch.messageWindowsByKey.end()) continue;
        auto start = batch.newEvidenceStartByKey.find(r.threadKey);
        // Without a start index the conversation was a full scan, which may not resolve anything.
        if (start == batch.newEvidenceStartByKey.end()) continue;
        auto incumbents = batch.incumbentIDsByKey.find(r.threadKey);
        if (incumbents == batch.incumbentIDsByKey.end() || !incumbents->second.contains(r.itemID)) continue;
        if (r.evidenceIndices.empty()) continue;
        const auto length = static_cast<std::int64_t>(window->second.size());
        if (!std::all_of(r.evidenceIndices.begin(), r.evidenceIndices.end(),
                         [length](std::int64_t i) { return i >= 0 && i < length; }))
            continue;
        // At least one index must be new evidence. With a start of 5 and 8 messages, [3,6] passes,
        // [3,4] has nothing new, and [6,9] already failed the range check above.
        if (std::none_of(r.evidenceIndices.begin(), r.evidenceIndices.end(),
                         [&](std::int64_t i) { return i >= start->second; }))
            continue;
        if (text::trim(r.reason).empty()) continue;
        out.insert(r.itemID);
    }
    return out;
}

std::vector<Item> rankedUnique(const std::vector<Item> &items) {
    std::set<std::string> seen;
    std::vector<Item> out;
    // Duplicates go before the sort, so the copy that comes first in the input survives even if a
    // later one scores higher. Callers that prefer one copy have to put it first.
    for (const auto &item : items)
        if (seen.insert(item.id).second) out.push_back(item);
    // The cut follows the sort, so the lowest-ranked items are the ones dropped. Items that tie
    // keep their input order.
    std::stable_sort(out.begin(), out.end(), brevane::KivWorkQueue::ranksBefore);
    if (out.size() > kMaxRankedItems) out.resize(kMaxRankedItems);
    return out;
}

} // namespace lumora::KivWorkQueueIntelligence
