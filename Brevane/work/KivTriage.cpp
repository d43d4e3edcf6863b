/*
 * Turns changed message threads into a triage question for a model and turns the model's answer
 * back into one decision per person. candidates narrows the threads, makePayload describes them as
 * JSON under short keys and keeps the map from key to handle, and decisions needs that same map to
 * read the reply. Handles themselves stay out of the conversation keys, so a reply cannot be
 * resolved without the map. Whatever the reply leaves out or garbles ends as a wake, so a bad
 * answer costs an extra wake and not a lost message. Nothing is kept between calls.
 */
#include "Brevane/work/KivTriage.hpp"

#include "Brevane/foundation/EnumWords.hpp"
#include "Brevane/work/WorkPrompts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Brevane/companion/NetworkSafeIdentity.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/foundation/Visible.hpp"
#include "Brevane/work/KivWorkQueue.hpp"
#include "Brevane/work/PriorityInbox.hpp"

namespace brevane::KivTriage {

namespace {

constexpr std::string_view kRequestHint = "recent incoming message matches a request cue";
constexpr std::string_view kPromiseHint = "recent sent message matches a promise cue";

// Days since 1970-01-01 of a proleptic Gregorian civil date.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the very end.
    y -= m <= 2 ? 1 : 0;
    // Integer division truncates toward zero, so negative years are shifted first to round down:
    // year -1 gives era -1, not 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Day of the March-based year, from 0. For 1 May the month index is 2, and (153 * 2 + 2) / 5
    // is 61, the 31 days of March plus the 30 of April.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day number of 1970-01-01 counted from 0000-03-01, so that date comes out as 0:
    // era 4 gives 584388 and the day of era is 135080, together 719468.
    return era * 146097 + doe - 719468;
}

std::string flattenedText(const std::string &raw) {
    // Trimming precedes the empty test, so a text of blanks gets the placeholder too; the length
    // cut comes last and counts only cleaned characters.
    std::string flat = text::trim(text::untrustedLine(raw));
    if (flat.empty()) return std::string(kEmptyTextPlaceholder);
    return text::prefix(flat, kTextCharacters);
}

constexpr EnumWords kActionWords{std::array<std::pair<Action, std::string_view>, 3>{{
    {Action::wake, "wake"},
    {Action::note, "note"},
    {Action::ignore, "ignore"},
}}};

} // namespace

std::string_view rawValue(Action value) { return kActionWords.word(value); }

std::optional<Action> actionFromRaw(std::string_view raw) { return kActionWords.value(raw); }

std::vector<ContactThread> candidates(const std::vector<ContactThread> &threads,
                                      const std::set<std::string> &changed, Date now, double lookbackDays) {
    // A thread whose last message falls exactly on the cutoff still counts as recent.
    const Date cutoff = now.adding(-lookbackDays * kSecondsPerDay);
    std::vector<ContactThread> out;
    for (const auto &thread : threads) {
        if (!changed.contains(thread.handleID)) continue;
        if (PriorityInbox::isLikelySpamHandle(thread.handleID)) continue;
        // Only the last message is checked, which relies on messages being ordered oldest first.
        // The empty test must stay in front because back() on an empty vector is undefined.
        if (thread.messages.empty() || thread.messages.back().date < cutoff) continue;
        // Both sides are looked for in the whole thread, so one old reply by the user is enough
        // even when only the other person wrote recently.
        const bool mine = std::any_of(thread.messages.begin(), thread.messages.end(),
                                      [](const RawMessage &m) { return m.isFromMe; });
        const bool theirs = std::any_of(thread.messages.begin(), thread.messages.end(),
                                        [](const RawMessage &m) { return !m.isFromMe; });
        if (mine && theirs) out.push_back(thread);
    }
    return out;
}

std::string modelSafePerson(std::string_view handle, const std::optional<std::string> &knownName,
                            const std::optional<std::string> &displayName, std::string_view fallback) {
    // label() answers "Someone" when a candidate is unsafe; a name that really is "Someone" stays.
    // A name that draws nothing is no name: the person goes by their nameless name.
    for (const auto *candidate : {&knownName, &displayName}) {
        if (!*candidate || text::drawsNothing(**candidate)) continue;
        std::string safe =
            text::untrustedLine(NetworkSafeIdentity::label(handle, *candidate, std::nullopt, std::nullopt));
        // Cleaning can remove what was visible, so the result is tested again before it may stand
        // as a name.
        if (text::drawsNothing(safe)) continue;
        if (safe != "Someone" || text::trim(**candidate) == "Someone") return safe;
    }
    return std::string(fallback);
}

std::optional<Payload> makePayload(const std::vector<ContactThread> &threads,
                                   const std::map<std::string, std::string> &names, Date /*now*/,
                                   const NamelessNames &nameless) {
    if (threads.empty()) return std::nullopt;
    Payload payload;
    json::Json conversations = json::Json::array();
    for (std::size_t n = 0; n < threads.size(); ++n) {
        const ContactThread &thread = threads[n];
        const std::string key = "t" + std::to_string(n);
        // The key is the thread's position in the input, so it has meaning only together with this
        // payload's map.
        payload.handleByKey[key] = thread.handleID;

        const std::size_t count = thread.messages.size();
        // Keeps the newest messages: with 15 of them first is 3 and indexes 3 to 14 are sent. The
        // comparison guards the unsigned subtraction, which would wrap for short threads.
        const std::size_t first = count > kWindowMessages ? count - kWindowMessages : 0;
        json::Json messages = json::Json::array();
        bool requestCue = false, promiseCue = false;
        for (std::size_t i = first; i < count; ++i) {
            const RawMessage &m = thread.messages[i];
            messages.push_back({{"sentAt", dates::iso8601(m.date)},
                                {"speaker", m.isFromMe ? "YOU" : "THEM"},
                                {"text", flattenedText(m.text)}});
            // Cues are searched in the raw text, so one beyond the 200-character cut still sets
            // the hint. Request cues count only from the other person, promise cues only from the
            // user.
            if (!m.isFromMe && !requestCue) requestCue = KivWorkQueue::containsRequestCue(m.text);
            if (m.isFromMe && !promiseCue) promiseCue = KivWorkQueue::containsPromiseCue(m.text);
        }
        std::optional<std::string> known;
        if (auto it = names.find(thread.handleID); it != names.end()) known = it->second;
        json::Json conversation = {{"key", key},
                                   {"person", modelSafePerson(thread.handleID, known, thread.displayName,
                                                              nameless.nameOf(thread.handleID))},
                                   {"messages", std::move(messages)}};
        // A conversation carries at most one hint, and a request outranks a promise when both were
        // found.
        if (requestCue)
            conversation["hint"] = std::string(kRequestHint);
        else if (promiseCue)
            conversation["hint"] = std::string(kPromiseHint);
        conversations.push_back(std::move(conversation));
    }
    payload.body = json::compact(json::Json{{"conversations", std::move(conversations)}});
    return payload;
}

std::string iso8601Local(Date date) {
    // Rounded down first so that the calendar fields and the Unix seconds below describe the same
    // whole second; a leftover fraction could shift the offset by one.
    const Date whole{std::floor(date.unixSeconds()) - kReferenceDateUnixSeconds};
    const dates::LocalComponents c = dates::localComponents(whole);
    const std::int64_t wallSeconds = daysFromCivil(c.year, c.month, c.day) * 86400 +
                                     std::int64_t{c.hour} * 3600 + std::int64_t{c.minute} * 60 + c.second;
    // The offset is the wall clock read as if it were UTC, minus the real UTC time: 09:30 local at
    // 07:30 UTC gives 7200 seconds, printed as +02:00.
    const std::int64_t offset = wallSeconds - dates::clampToInt64(whole.unixSeconds());
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                  c.minute, c.second);
    std::string out = buffer;
    if (offset == 0) return out + "Z";
    // The sign is printed on its own, so hours and minutes are taken from the magnitude: -19800
    // gives 5 and 30, hence "-05:30".
    const std::int64_t magnitude = std::llabs(offset);
    std::snprintf(buffer, sizeof buffer, "%c%02lld:%02lld", offset < 0 ? '-' : '+',
                  static_cast<long long>(magnitude / 3600), static_cast<long long>(magnitude % 3600 / 60));
    return out + buffer;
}

std::string systemPrompt(Date now) { return WorkPrompts::triageSystem(iso8601Local(now)); }

std::string strippingCodeFence(std::string_view answer) {
    std::string cleaned = text::trim(answer);
    if (!text::startsWith(cleaned, "```")) return cleaned;
    // The longer marker has to go first; removing bare backticks before it would leave the word
    // "json" in front of the object and break parsing.
    cleaned = text::replaceAll(std::move(cleaned), "```json", "");
    cleaned = text::replaceAll(std::move(cleaned), "```", "");
    return text::trim(cleaned);
}

std::vector<Decision> decisions(std::string_view answer,
                                const std::map<std::string, std::string> &handleByKey) {
    struct Item {
        std::string key, action;
        std::optional<std::string> reason;
    };
    std::vector<Item> items;
    try {
        const std::string cleaned = strippingCodeFence(answer);
        if (!text::isValidUtf8(cleaned)) throw json::DecodeError("not UTF-8");
        const json::Json root = json::parse(cleaned);
        if (!root.is_object()) throw json::DecodeError("not an object");
        // One malformed entry discards the entire answer, including entries already collected,
        // because the throw leads to the clear below.
        for (const auto &entry : json::getArray(root, "decisions")) {
            if (!entry.is_object()) throw json::DecodeError("decision is not an object");
            items.push_back({json::getString(entry, "key"), json::getString(entry, "action"),
                             json::optString(entry, "reason")});
        }
    } catch (const json::DecodeError &) {
        items.clear(); // an unreadable answer gives nothing; every conversation wakes below
    }

    std::map<std::string, Decision> byHandle;
    for (const auto &item : items) {
        // A key that was never handed out is ignored, and so is an action outside the three words;
        // a conversation left without a usable entry falls through to the wake default.
        auto key = handleByKey.find(item.key);
        if (key == handleByKey.end()) continue;
        auto action = actionFromRaw(item.action);
        if (!action) continue;
        // Assignment lets the last usable entry win: "ignore" followed by "wake" for t0 ends as
        // wake.
        byHandle[key->second] =
            Decision{key->second, *action, item.reason ? text::prefix(*item.reason, kReasonCharacters) : ""};
    }
    // Works on handles, not keys, so two keys that share a handle still yield one decision.
    for (const auto &[key, handle] : handleByKey)
        if (!byHandle.contains(handle))
            byHandle[handle] = Decision{handle, Action::wake, std::string(kMissingReason)};

    std::vector<Decision> out;
    out.reserve(byHandle.size());
    // Map order gives the result its sorting by handle; the map is discarded afterwards, so its
    // values can be moved out.
    for (auto &[handle, decision] : byHandle)
        out.push_back(std::move(decision));
    return out;
}

} // namespace brevane::KivTriage
