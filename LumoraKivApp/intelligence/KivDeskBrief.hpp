#pragma once
// The desk brief: the model-written summary at the top of the Desk (headline, Markdown body,
// the Desk's order of work items, due and deferral days), its instructions, the policy that
// says when a new one is due, and the validator of the model's answer. Plain values and pure
// functions; any thread.
#include "Brevane/foundation/Date.hpp"

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

struct KivDeskBrief {
    std::string headline;                                // trimmed, 3 to 120 characters
    std::string body;                                    // Markdown, trimmed, 3 to 900 characters
    std::vector<std::string> orderedItemIDs;             // every known item id once
    std::map<std::string, std::string> dueByItemID;      // id -> "yyyy-MM-dd"
    std::map<std::string, std::string> deferredByItemID; // id -> "yyyy-MM-dd"; never an id of dueByItemID
    brevane::Date generatedAt;

    static std::string systemPrompt(std::string_view now);

    bool operator==(const KivDeskBrief &) const = default;
};

// All six keys are written; "generatedAt" as seconds since 2001 (the default date form). On
// read "deferredByItemID" may be missing or null (an empty map); any other key missing throws
// brevane::json::DecodeError.
void to_json(nlohmann::json &j, const KivDeskBrief &brief);
void from_json(const nlohmann::json &j, KivDeskBrief &brief);

namespace KivDeskBriefRefreshPolicy {

inline constexpr double minimumInterval = 600;
inline constexpr int morningHour = 7;

// "v2-items[<len>:<id>,...]-reminders[...]", ids sorted, lengths in UTF-8 bytes.
std::string changeFingerprint(const std::vector<std::string> &itemIDs,
                              const std::vector<std::string> &reminderIDs);
// Seconds until the next brief may be asked for, within 0...600 (a last time in the future
// does not hold refreshes back longer than one interval).
double delay(std::optional<brevane::Date> after, brevane::Date now);
// Calendar days are local days of the process's time zone.
bool morningRefreshIsDue(std::optional<brevane::Date> lastGeneratedAt, brevane::Date now);
std::optional<brevane::Date> nextMorning(brevane::Date after);

} // namespace KivDeskBriefRefreshPolicy

namespace KivDeskBriefValidator {

// nullopt for no object, malformed JSON or a headline/body out of bounds; wrong values inside
// an accepted answer are dropped silently.
std::optional<KivDeskBrief> validate(std::string_view text, const std::vector<std::string> &knownItemIDs,
                                     brevane::Date now);

} // namespace KivDeskBriefValidator

} // namespace lumora
