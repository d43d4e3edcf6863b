#pragma once
// The follow-through heartbeat's rules: which watch-list entries are due for a recheck, the
// JSON the model reads, the instructions, and how the answer resolves, keeps or promotes each
// entry (at most two promotions per run). No state, no files, no model call: the heartbeat
// run makes the call between makePayload and outcome. Pure functions; any thread.
#include "Brevane/sources/ContactThread.hpp"
#include "Brevane/sources/NamelessNames.hpp"
#include "Brevane/work/KivChecklist.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::KivHeartbeat {

using brevane::ContactThread;
using brevane::Date;
using brevane::NamelessNames;
using brevane::RawMessage;
using Entry = brevane::KivChecklist::Entry;

inline constexpr double interval = 1800;
inline constexpr double recheckCooldown = 43200;
inline constexpr double maxEntryAge = 2592000;
inline constexpr std::int64_t maxPromotions = 2;

struct ClosedWork {
    std::string title;
    Date closedAt;
    bool operator==(const ClosedWork &) const = default;
};

struct Payload {
    std::string body;                                             // compact JSON, sorted keys
    std::map<std::string, Entry> entryByKey;                      // "e0", "e1", ...
    std::map<std::string, std::vector<RawMessage>> messagesByKey; // exactly the messages sent, by index
};

enum class Action { resolve, keep, promote };
std::string_view rawValue(Action action);
std::optional<Action> actionFromRaw(std::string_view raw); // exact, case-sensitive

struct Promotion {
    std::string handleID;
    std::string title;  // at most 120 characters
    std::string reason; // at most 280 characters
    std::optional<RawMessage> evidence;
    bool operator==(const Promotion &) const = default;
};

struct Outcome {
    std::vector<Entry> entries; // the whole new watch list, in the order given
    std::vector<Promotion> promotions;
    bool operator==(const Outcome &) const = default;
};

// Local hour 8 to 21.
bool isAwakeHour(Date date);
bool expired(const Entry &entry, Date now);
std::vector<Entry> dueEntries(const std::vector<Entry> &entries, const std::vector<ContactThread> &threads,
                              Date now);

// The "person" label is never a phone number or e-mail address (a person without a safe name goes
// by their name in `nameless`).
std::optional<Payload>
makePayload(const std::vector<Entry> &entries, const std::vector<ContactThread> &threads,
            const std::map<std::string, std::string> &names, const NamelessNames &nameless,
            const std::map<std::string, std::vector<std::string>> &openItemTitles,
            const std::map<std::string, std::vector<ClosedWork>> &recentlyClosedItems, Date now);

std::string systemPrompt(Date now);

// Never fails: an unreadable answer stamps every sent entry.
Outcome outcome(std::string_view text, const Payload &payload, const std::vector<Entry> &allEntries,
                Date now);

// "hb-" and the FNV-1a 64 digest of "handle|title" in lower-case hex without leading zeros.
std::string promotionID(const Promotion &promotion);

} // namespace lumora::KivHeartbeat
