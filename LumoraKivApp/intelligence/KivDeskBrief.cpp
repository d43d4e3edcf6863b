/*
 * Turns a model's answer into a checked desk brief, converts briefs to and from JSON, and works
 * out when the next one is due. The validator rejects an answer only for its overall shape or its
 * headline and body; smaller errors are filtered out, and the item order is completed from the
 * known ids. The refresh functions keep no state: the caller passes in the last time and the
 * present one.
 */
#include "LumoraKivApp/intelligence/KivDeskBrief.hpp"

#include "LumoraKivApp/intelligence/KivPrompts.hpp"

#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace lumora {

namespace json = brevane::json;
namespace text = brevane::text;
namespace dates = brevane::dates;

std::string KivDeskBrief::systemPrompt(std::string_view now) { return KivPrompts::deskBriefSystem(now); }

namespace {

std::map<std::string, std::string> stringMap(const json::Json &object) {
    std::map<std::string, std::string> out;
    for (const auto &[k, v] : object.items())
        out[k] = json::asString(v);
    return out;
}

} // namespace

void to_json(nlohmann::json &j, const KivDeskBrief &b) {
    j = nlohmann::json{{"headline", b.headline},
                       {"body", b.body},
                       {"orderedItemIDs", b.orderedItemIDs},
                       {"dueByItemID", b.dueByItemID},
                       {"deferredByItemID", b.deferredByItemID},
                       {"generatedAt", b.generatedAt.seconds}};
}

// Everything is read into a local and moved over at the end, so a throw part-way leaves the
// caller's brief as it was.
void from_json(const nlohmann::json &j, KivDeskBrief &b) {
    if (!j.is_object()) throw json::DecodeError("desk brief is not an object");
    KivDeskBrief out;
    out.headline = json::getString(j, "headline");
    out.body = json::getString(j, "body");
    for (const auto &id : json::getArray(j, "orderedItemIDs"))
        out.orderedItemIDs.push_back(json::asString(id));
    out.dueByItemID = stringMap(json::getObject(j, "dueByItemID"));
    if (auto it = j.find("deferredByItemID"); it != j.end() && !it->is_null()) {
        if (!it->is_object()) throw json::DecodeError("deferredByItemID is not an object");
        out.deferredByItemID = stringMap(*it);
    }
    out.generatedAt = brevane::Date{json::getDouble(j, "generatedAt")};
    b = std::move(out);
}

namespace KivDeskBriefRefreshPolicy {

namespace {

// Sorting a copy makes the text independent of the caller's order, and the length prefix keeps ids
// that contain commas apart: the single id "a,b" gives "3:a,b", while "a" and "b" give "1:a,1:b".
// Repeated ids are kept and so change the result.
std::string encoded(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end()); // UTF-8 byte order is Unicode scalar order
    std::string out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(ids[i].size()) + ":" + ids[i];
    }
    return out;
}

} // namespace

std::string changeFingerprint(const std::vector<std::string> &itemIDs,
                              const std::vector<std::string> &reminderIDs) {
    return "v2-items[" + encoded(itemIDs) + "]-reminders[" + encoded(reminderIDs) + "]";
}

// With the last brief 200 seconds ago the wait is 400; after 900 seconds the remainder is -300 and
// becomes 0; a last time 100 seconds ahead gives 700, held to 600.
double delay(std::optional<brevane::Date> after, brevane::Date now) {
    if (!after) return 0;
    const double remaining = minimumInterval - now.since(*after);
    // clamp would hand a NaN straight back, so an unusable time is turned into no wait.
    if (std::isnan(remaining)) return 0;
    return std::clamp(remaining, 0.0, minimumInterval);
}

// Compares days only, not the morning hour; a last brief dated on a later day also counts as due.
bool morningRefreshIsDue(std::optional<brevane::Date> lastGeneratedAt, brevane::Date now) {
    if (!lastGeneratedAt) return true;
    return !dates::isSameLocalDay(*lastGeneratedAt, now);
}

std::optional<brevane::Date> nextMorning(brevane::Date after) {
    const brevane::Date next = dates::nextLocalTime(after, morningHour, 0);
    // Written as a negation so that a NaN time fails it too; a returned time is strictly later
    // than `after`.
    if (!(next > after)) return std::nullopt;
    return next;
}

} // namespace KivDeskBriefRefreshPolicy

namespace KivDeskBriefValidator {

namespace {

// A missing key and a value of the wrong type both read as empty, which then fails the
// three-character minimum in validate.
std::string trimmedString(const json::Json &root, const char *key) {
    auto it = root.find(key);
    if (it == root.end() || !it->is_string()) return {};
    return text::trim(it->get<std::string>());
}

bool isValidDay(const json::Json &value) {
    if (!value.is_string()) return false;
    auto day = dates::parseDay(value.get<std::string>());
    return day && !std::isnan(day->seconds);
}

} // namespace

std::optional<KivDeskBrief> validate(std::string_view answer, const std::vector<std::string> &knownItemIDs,
                                     brevane::Date now) {
    // Taking the first opening to the last closing brace drops prose or a code fence around the
    // object. Two separate objects are taken as one span, which does not parse, so that answer is
    // rejected.
    const auto open = answer.find('{');
    const auto close = answer.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || open > close)
        return std::nullopt;
    const std::string_view object = answer.substr(open, close - open + 1);
    if (!text::isValidUtf8(object)) return std::nullopt;
    auto parsed = json::tryParse(object);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json::Json &root = *parsed;

    KivDeskBrief brief;
    brief.headline = trimmedString(root, "headline");
    brief.body = trimmedString(root, "body");
    const auto headline = text::characterCount(brief.headline), body = text::characterCount(brief.body);
    if (headline < 3 || headline > 120 || body < 3 || body > 900) return std::nullopt;

    // The model's order comes first, without unknown or repeated ids, then the ids it left out in
    // the caller's order. With a, b, c known, an answer of c, x, c gives c, a, b.
    const std::set<std::string> known(knownItemIDs.begin(), knownItemIDs.end());
    std::set<std::string> taken;
    if (auto it = root.find("orderedItemIDs"); it != root.end() && it->is_array())
        for (const auto &v : *it)
            if (v.is_string()) {
                const auto &id = v.get_ref<const std::string &>();
                if (known.contains(id) && taken.insert(id).second) brief.orderedItemIDs.push_back(id);
            }
    for (const auto &id : knownItemIDs)
        if (taken.insert(id).second) brief.orderedItemIDs.push_back(id);

    if (auto it = root.find("dueByItemID"); it != root.end() && it->is_object())
        for (const auto &[id, day] : it->items())
            if (known.contains(id) && isValidDay(day)) brief.dueByItemID[id] = day.get<std::string>();
    // Must run after the due days are filled in: an id with an accepted due day gets no deferral,
    // while one whose due day was rejected can still be deferred.
    if (auto it = root.find("deferredByItemID"); it != root.end() && it->is_object())
        for (const auto &[id, day] : it->items())
            if (known.contains(id) && !brief.dueByItemID.contains(id) && isValidDay(day))
                brief.deferredByItemID[id] = day.get<std::string>();

    brief.generatedAt = now;
    return brief;
}

} // namespace KivDeskBriefValidator

} // namespace lumora
