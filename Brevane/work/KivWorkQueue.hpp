#pragma once
// Open work the user owes other people: the work item record, its kinds, and the cue-based
// builder used by the sample workspace. Stateless; every function is pure and thread-safe.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/ContactThread.hpp"

namespace brevane::KivWorkQueue {

enum class Kind { reply, request, promise };

inline constexpr std::array<Kind, 3> allKinds{Kind::reply, Kind::request, Kind::promise};

// "reply", "request", "promise".
std::string_view rawValue(Kind kind);
// Exactly the three lower-case words; anything else (no trimming, no case folding) is nullopt.
std::optional<Kind> kindFromRaw(std::string_view raw);

// One open piece of work. A value: nothing changes it after construction.
struct Item {
    std::string id;
    Kind kind = Kind::reply;
    std::string handleID;
    std::optional<std::string> displayName;
    std::string title;
    std::string reason;
    RawMessage evidence;
    std::vector<RawMessage> context; // oldest first
    double ageHours = 0;
    double score = 0;

    Item() = default;
    // Without a context the context is the evidence alone.
    Item(std::string id, Kind kind, std::string handleID, std::optional<std::string> displayName,
         std::string title, std::string reason, RawMessage evidence, double ageHours, double score,
         std::optional<std::vector<RawMessage>> context = std::nullopt);

    // The few messages drafting and the brief show: the request a promise answers, or the
    // last four context messages.
    std::vector<RawMessage> focusedContext() const;

    bool operator==(const Item &) const = default;
};

bool containsRequestCue(std::string_view text);
bool containsPromiseCue(std::string_view text);

// Cue-based work: at most one reply/request and one promise item per conversation, ranked by
// score (newer evidence first at equal score), cut to `limit`. Names are keyed by handle.
std::vector<Item> items(const std::vector<ContactThread> &threads,
                        const std::map<std::string, std::string> &names, Date now, int limit);

// Ranking order shared by every list of items: larger score first, then newer evidence.
bool ranksBefore(const Item &a, const Item &b);

} // namespace brevane::KivWorkQueue
