#pragma once
// Keep-in-touch rules: which people under a rhythm have gone quiet too long, each reminder with
// an identifier stable for one rhythm period. Stateless; pure functions, thread-safe.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/ContactThread.hpp"

namespace brevane::KivKeepInTouch {

inline constexpr int sweepCap = 3;

// One rhythm over a set of people (a person, a group or a saved list).
struct Rule {
    std::string key; // e.g. "person:" + handle
    std::string listName;
    std::int64_t quietDays = 0;
    std::vector<std::string> handleIDs;
    bool operator==(const Rule &) const = default;
};

struct Touch {
    std::string id; // "kit-" + digest
    std::string handleID;
    std::string listName;
    std::int64_t daysQuiet = 0;
    bool operator==(const Touch &) const = default;
};

// Whole days since the thread's newest message, never below 0; nullopt without messages.
std::optional<std::int64_t> daysSinceTouch(const ContactThread &thread, Date now);

// Quietest first, at most `cap`.
std::vector<Touch> dueTouches(const std::vector<Rule> &rules, const std::vector<ContactThread> &threads,
                              const std::set<std::string> &muted, const std::set<std::string> &existingIDs,
                              Date now, int cap);

inline constexpr std::string_view kTouchIDPrefix = "kit-";
inline bool isTouchID(std::string_view id) { return id.substr(0, kTouchIDPrefix.size()) == kTouchIDPrefix; }

// "kit-" + FNV-1a 64 hex of "key|handle|period"; quietDays must be at least 1.
std::string touchID(std::string_view key, std::string_view handleID, std::int64_t quietDays, Date now);

} // namespace brevane::KivKeepInTouch
