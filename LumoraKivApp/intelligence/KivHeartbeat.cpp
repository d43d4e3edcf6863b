/*
 * Picks the watch-list entries worth another look, describes them to the model as JSON, and
 * applies its decisions to the full list. Each sent entry gets a short key, and the payload
 * remembers which entry and which messages stand behind it, so the answer needs to name only keys
 * and message indexes. Outcome finds sent entries again by their content rather than position, so
 * the list it is given may hold more entries than were sent. The check time it stamps feeds back
 * into dueEntries as the start of the next cooldown.
 */
#include "LumoraKivApp/intelligence/KivHeartbeat.hpp"

#include "Brevane/foundation/EnumWords.hpp"
#include "LumoraKivApp/intelligence/KivPrompts.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/work/KivTriage.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

namespace lumora::KivHeartbeat {

namespace json = brevane::json;
namespace text = brevane::text;
namespace dates = brevane::dates;

namespace {

// Identifies an entry of the list independent of lastCheckedAt.
std::string matchText(const Entry &entry) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, entry.date.unixSeconds());
    // Should the conversion fail, the date part is left empty rather than read from an unset
    // buffer.
    std::string out(buffer, ec == std::errc() ? end : buffer);
    return out + "|" + entry.handleID + "|" + entry.reason;
}

// Works on its own copy, so the caller's entry keeps its old check time.
Entry stamped(Entry entry, Date now) {
    entry.lastCheckedAt = now;
    return entry;
}

// One usable decision as the model gave it. The title may still be too short and the index out of
// range; outcome checks both before promoting.
struct Decision {
    Action action;
    std::optional<std::string> title, reason;
    std::optional<std::int64_t> anchorIndex;
};

// Decoded strictly: any missing required key or wrong type means no decisions at all.
std::map<std::string, Decision> decisionTable(std::string_view answer, const Payload &payload) {
    std::map<std::string, Decision> table;
    try {
        const std::string cleaned = brevane::KivTriage::strippingCodeFence(answer);
        if (!text::isValidUtf8(cleaned)) return {};
        const json::Json root = json::parse(cleaned);
        if (!root.is_object()) return {};
        struct Raw {
            std::string key, action;
            std::optional<std::string> title, reason;
            std::optional<std::int64_t> anchor;
        };
        // All items are read before any is applied, so one malformed item voids the whole answer,
        // even the good ones ahead of it.
        std::vector<Raw> raws;
        for (const auto &item : json::getArray(root, "decisions")) {
            if (!item.is_object()) return {};
            raws.push_back({json::getString(item, "key"), json::getString(item, "action"),
                            json::optString(item, "title"), json::optString(item, "reason"),
                            json::optInt(item, "anchorIndex")});
        }
        // An unknown key or action word costs only its own item. When a key appears twice, the
        // last usable decision stands.
        for (auto &raw : raws) {
            if (!payload.entryByKey.contains(raw.key)) continue;
            auto action = actionFromRaw(raw.action);
            if (!action) continue;
            table[raw.key] = Decision{*action, std::move(raw.title), std::move(raw.reason), raw.anchor};
        }
    } catch (const json::DecodeError &) {
        return {};
    }
    return table;
}

// One table serves both directions, so the word written for an action is the word read back.
constexpr brevane::EnumWords kActionWords{std::array<std::pair<Action, std::string_view>, 3>{{
    {Action::resolve, "resolve"},
    {Action::keep, "keep"},
    {Action::promote, "promote"},
}}};

} // namespace

std::string_view rawValue(Action value) { return kActionWords.word(value); }

std::optional<Action> actionFromRaw(std::string_view raw) { return kActionWords.value(raw); }

// The last hour counts in full: 21:59 is awake, 22:00 is not.
bool isAwakeHour(Date date) {
    const int hour = dates::localComponents(date).hour;
    return hour >= 8 && hour <= 21;
}

// The age runs from when the entry was noted, so rechecks do not extend its life. An entry exactly
// maxEntryAge old is already expired.
bool expired(const Entry &entry, Date now) { return now.since(entry.date) >= maxEntryAge; }

// An entry is due when its handle has a message newer than the last check, from either side, or
// when the cooldown has run out. Checked an hour ago with nothing new, it waits (3600 is below
// 43200); one new message makes it due at once.
std::vector<Entry> dueEntries(const std::vector<Entry> &entries, const std::vector<ContactThread> &threads,
                              Date now) {
    std::map<std::string, Date> latest;
    // The lowest double, so a thread without messages never looks newer than a check.
    const Date distantPast{-std::numeric_limits<double>::max()};
    for (const auto &thread : threads) {
        // Relies on each thread holding its messages oldest first. A handle with several threads
        // gets the newest date among them.
        const Date last = thread.messages.empty() ? distantPast : thread.messages.back().date;
        auto [it, inserted] = latest.emplace(thread.handleID, last);
        if (!inserted && last > it->second) it->second = last;
    }
    std::vector<Entry> out;
    for (const auto &entry : entries) {
        if (expired(entry, now)) continue;
        // An entry not yet checked counts from the time it was noted.
        const Date lastCheck = entry.lastCheckedAt.value_or(entry.date);
        auto it = latest.find(entry.handleID);
        if ((it != latest.end() && it->second > lastCheck) || now.since(lastCheck) >= recheckCooldown)
            out.push_back(entry);
    }
    return out;
}

// Gives nothing for an empty list, so there is no request to make. An entry without a thread is
// still sent, but with no messages it cannot be promoted later, since a promotion needs an anchor.
std::optional<Payload>
makePayload(const std::vector<Entry> &entries, const std::vector<ContactThread> &threads,
            const std::map<std::string, std::string> &names, const NamelessNames &nameless,
            const std::map<std::string, std::vector<std::string>> &openItemTitles,
            const std::map<std::string, std::vector<ClosedWork>> &recentlyClosedItems, Date /*now*/) {
    if (entries.empty()) return std::nullopt;
    // Points into the caller's threads, so it is of use only during this call; what the payload
    // keeps is copied.
    std::map<std::string, const ContactThread *> threadByHandle;
    for (const auto &thread : threads)
        threadByHandle.emplace(thread.handleID, &thread); // the first thread of a handle wins

    Payload payload;
    json::Json list = json::Json::array();
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const Entry &entry = entries[n];
        // The same key is used in the JSON, in entryByKey and in messagesByKey, which is how an
        // answer finds its way back to the entry.
        const std::string key = "e" + std::to_string(n);
        payload.entryByKey[key] = entry;
        const ContactThread *thread = nullptr;
        if (auto it = threadByHandle.find(entry.handleID); it != threadByHandle.end()) thread = it->second;

        std::optional<std::string> known;
        if (auto it = names.find(entry.handleID); it != names.end()) known = it->second;
        json::Json object = {
            {"key", key},
            {"watching", entry.reason},
            {"notedAt", dates::iso8601(entry.date)},
            {"person", brevane::KivTriage::modelSafePerson(entry.handleID, known,
                                                           thread ? thread->displayName : std::nullopt,
                                                           nameless.nameOf(entry.handleID))}};
        if (thread) {
            const auto &m = thread->messages;
            // Indexes count within the last eight messages, not the whole thread. With 11 messages
            // `first` is 3, so index 2 stands for message 5 of the thread, counted from 0.
            const std::size_t first = m.size() > 8 ? m.size() - 8 : 0;
            std::vector<RawMessage> sent(m.begin() + static_cast<std::ptrdiff_t>(first), m.end());
            json::Json recent = json::Json::array();
            for (std::size_t i = 0; i < sent.size(); ++i)
                recent.push_back({{"index", static_cast<std::int64_t>(i)},
                                  {"sentAt", dates::iso8601(sent[i].date)},
                                  {"speaker", sent[i].isFromMe ? "YOU" : "THEM"},
                                  {"text", text::prefix(text::untrustedLine(sent[i].text), 240)}});
            object["recentMessages"] = std::move(recent);
            // Moved only after the JSON has been built from it; keeping this same vector is what
            // makes the model's index point at the message it read.
            payload.messagesByKey[key] = std::move(sent);
        }
        // Sends the first five titles; a person with none gets no such key at all.
        if (auto it = openItemTitles.find(entry.handleID);
            it != openItemTitles.end() && !it->second.empty()) {
            json::Json titles = json::Json::array();
            for (std::size_t i = 0; i < it->second.size() && i < 5; ++i)
                titles.push_back(text::untrustedLine(it->second[i]));
            object["alreadyOpenToDos"] = std::move(titles);
        }
        if (auto it = recentlyClosedItems.find(entry.handleID);
            it != recentlyClosedItems.end() && !it->second.empty()) {
            json::Json closed = json::Json::array();
            for (std::size_t i = 0; i < it->second.size() && i < 8; ++i)
                closed.push_back({{"title", text::prefix(text::untrustedLine(it->second[i].title), 120)},
                                  {"closedAt", dates::iso8601(it->second[i].closedAt)}});
            object["recentlyClosedToDos"] = std::move(closed);
        }
        list.push_back(std::move(object));
    }
    payload.body = json::compact(json::Json{{"watchList", std::move(list)}});
    return payload;
}

// The prompt states the same promotion limit that outcome enforces.
std::string systemPrompt(Date now) {
    return KivPrompts::heartbeatSystem(brevane::KivTriage::iso8601Local(now), maxPromotions);
}

// Goes through the full list in order and rebuilds it, so an entry leaves the list only by
// expiring, being resolved or being promoted.
Outcome outcome(std::string_view answer, const Payload &payload, const std::vector<Entry> &allEntries,
                Date now) {
    const auto table = decisionTable(answer, payload);
    std::map<std::string, std::string> keyByMatch;
    // Identical entries share one match text, and the first key in text order wins: if they were
    // sent as "e2" and "e10", the decision for "e10" governs both.
    for (const auto &[key, entry] : payload.entryByKey)
        keyByMatch.emplace(matchText(entry), key);

    Outcome out;
    std::int64_t promoted = 0;
    for (const auto &entry : allEntries) {
        if (expired(entry, now)) continue;
        auto sent = keyByMatch.find(matchText(entry));
        // An entry that was not sent keeps its old check time, so it does not lose its turn.
        if (sent == keyByMatch.end()) {
            out.entries.push_back(entry);
            continue;
        }
        auto decision = table.find(sent->second);
        // No decision counts as a keep, which is how an unreadable answer leaves every sent entry
        // waiting.
        if (decision == table.end() || decision->second.action == Action::keep) {
            out.entries.push_back(stamped(entry, now));
            continue;
        }
        const Decision &d = decision->second;
        if (d.action == Action::resolve) continue;

        // promote, when every check passes; otherwise the entry waits like a keep
        const std::string title = text::trim(d.title.value_or(""));
        auto messages = payload.messagesByKey.find(sent->second);
        // The index comes from the model, so it is checked at both ends before it is used below;
        // with eight messages sent, only 0 to 7 pass.
        const bool anchored = d.anchorIndex && messages != payload.messagesByKey.end() &&
                              *d.anchorIndex >= 0 &&
                              *d.anchorIndex < static_cast<std::int64_t>(messages->second.size());
        // Once two entries have been promoted, a third one is stamped and waits for a new message
        // or the cooldown like any kept entry.
        if (promoted >= maxPromotions || text::characterCount(title) < 3 || !anchored) {
            out.entries.push_back(stamped(entry, now));
            continue;
        }
        // The promoted entry is not copied to the new list. Without a reason from the model, the
        // one noted on the entry is used.
        out.promotions.push_back({entry.handleID, text::prefix(title, 120),
                                  text::prefix(d.reason.value_or(entry.reason), 280),
                                  messages->second[static_cast<std::size_t>(*d.anchorIndex)]});
        ++promoted;
    }
    return out;
}

// The same handle and title give the same id whatever the reason or evidence; a reworded title
// gives a different one.
std::string promotionID(const Promotion &promotion) {
    return "hb-" + brevane::fnv1a64Hex(promotion.handleID + "|" + promotion.title);
}

} // namespace lumora::KivHeartbeat
