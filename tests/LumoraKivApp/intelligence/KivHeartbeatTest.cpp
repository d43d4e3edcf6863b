/*
 * Tests one round of the watch list: which entries are due, what is sent to the model about them,
 * and what its answer does to the list. dueEntries() picks entries, makePayload() builds the JSON
 * body and keeps maps from the short keys "e0", "e1" and so on back to entries and messages, and
 * outcome() needs those maps to read the answer. It returns the complete new list together with
 * the promotions, whose ids come from promotionID(). All ages are counted back from one fixed
 * time.
 */
#include "LumoraKivApp/intelligence/KivHeartbeat.hpp"

#include "tests/support/TestSupport.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::test;
namespace hb = lumora::KivHeartbeat;
using brevane::ContactThread;
using brevane::Date;
using brevane::RawMessage;
using Entry = hb::Entry;
using nlohmann::json;

namespace {

// 20:26:40 UTC on 28 May 2026; the prompt test below shows it as 16:26:40 in New York.
const Date kHeartbeatNow = Date::fromUnixSeconds(1'780'000'000);
const double kHour = 3600, kDay = 86400;

RawMessage heartbeatMsg(double secondsAgo, bool mine, std::string text) {
    return RawMessage{kHeartbeatNow.adding(-secondsAgo), mine, std::move(text), false};
}

// Messages run from oldest to newest, one hour apart, with the last one an hour before now; those
// with an even index are the user's own. With a count of 20, "message 0" is 20 hours old and
// "message 19" one hour.
ContactThread heartbeatThread(std::string handle, int count, std::optional<std::string> name = std::nullopt) {
    std::vector<RawMessage> m;
    for (int i = 0; i < count; ++i)
        m.push_back(heartbeatMsg((count - i) * kHour, i % 2 == 0, "message " + std::to_string(i)));
    return {std::move(handle), std::move(name), std::nullopt, std::move(m)};
}

// ageSeconds says how long ago the entry was noted. Without checkedAgo it has never been checked,
// and lastCheckedAt stays empty.
Entry entry(std::string handle, std::string reason, double ageSeconds,
            std::optional<double> checkedAgo = std::nullopt) {
    Entry e{kHeartbeatNow.adding(-ageSeconds), std::move(handle), std::move(reason), std::nullopt};
    if (checkedAgo) e.lastCheckedAt = kHeartbeatNow.adding(-*checkedAgo);
    return e;
}

// Works on a copy and gives the state expected of an entry that was sent and stays on the list:
// checked now, otherwise unchanged.
Entry stamped(Entry e) {
    e.lastCheckedAt = kHeartbeatNow;
    return e;
}

} // namespace

TEST(KivHeartbeat, DueEntries) {
    auto t = heartbeatThread("+15550001111", 3); // newest message an hour ago
    auto quiet = heartbeatThread("+15550003333", 3);
    for (auto &m : quiet.messages)
        m.date = m.date.adding(-20 * kHour); // newest message 21 hours ago
    // An entry is due when its last check is 12 hours old, or when its thread has a message newer
    // than that check. A message older than the check does not count: checked 30 minutes ago,
    // message an hour ago, not due. Past 30 days an entry is never due, whatever else holds.
    struct Case {
        const char *name;
        Entry e;
        bool due;
    } cases[] = {
        {"never checked, noted two hours ago, newer message", entry("+15550001111", "r", 2 * kHour), true},
        {"checked 11 h ago, nothing newer", entry("+15550003333", "r", 5 * kDay, 11 * kHour), false},
        {"checked 11 h ago, a message since", entry("+15550001111", "r", 5 * kDay, 11 * kHour), true},
        {"checked 11 h ago, no thread", entry("+15550009999", "r", 5 * kDay, 11 * kHour), false},
        {"checked 12 h ago", entry("+15550009999", "r", 5 * kDay, 12 * kHour), true},
        {"checked 30 min ago, message an hour ago", entry("+15550001111", "r", 5 * kDay, 0.5 * kHour), false},
        {"30 days and a second old", entry("+15550009999", "r", 30 * kDay + 1), false},
        {"29 days old", entry("+15550009999", "r", 29 * kDay, 13 * kHour), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hb::dueEntries({c.e}, {t, quiet}, kHeartbeatNow).size(), c.due ? 1u : 0u) << c.name;

    // A message from either side after the last check makes it due.
    auto fresh = heartbeatThread("+15550001111", 3);
    // One minute old and the user's own, against a check 30 minutes ago.
    fresh.messages.push_back(heartbeatMsg(60, true, "done?"));
    EXPECT_EQ(
        hb::dueEntries({entry("+15550001111", "r", 5 * kDay, 0.5 * kHour)}, {fresh}, kHeartbeatNow).size(),
        1u);
    // Of two threads of one handle the latest message counts.
    EXPECT_EQ(
        hb::dueEntries({entry("+15550001111", "r", 5 * kDay, 0.5 * kHour)}, {t, fresh}, kHeartbeatNow).size(),
        1u);
}

TEST(KivHeartbeat, PayloadMatchesTheGoldenFile) {
    // The fixture goes over every limit of the payload: 20 messages for 8 places, 7 open to-dos
    // for 5, 10 closed ones for 8, and titles of 130 characters for 120. The last message also has
    // a line break and is too long.
    auto twenty = heartbeatThread("+15550001111", 20, "Dana Row");
    twenty.messages[19].text = "line one\nline two " + std::string(300, 'w');
    // Two threads share the first handle; the payload must take its messages and name from the
    // longer one, not from "Other". The second thread's name is really a phone number.
    const std::vector<ContactThread> threads = {twenty, heartbeatThread("+15550002222", 2, "+1 555 000 2222"),
                                                heartbeatThread("+15550001111", 1, "Other")};
    const std::vector<Entry> entries = {entry("+15550001111", "Dana may confirm the venue / date", 2 * kDay),
                                        entry("+15550002222", "Follow up on the invoice", 3 * kDay, kDay),
                                        entry("+15550003333", "Coffee next month", 4 * kDay)};
    std::vector<std::string> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back("Open " + std::to_string(i));
    std::vector<hb::ClosedWork> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back({std::string(130, static_cast<char>('a' + i)), kHeartbeatNow.adding(-i * kDay)});

    // The third entry has no thread, so its name can only come from the names map. The second has
    // an empty to-do list, which must leave the key out instead of writing [].
    auto payload = hb::makePayload(entries, threads, {{"+15550003333", "Sam"}}, {},
                                   {{"+15550001111", seven}, {"+15550002222", {}}}, {{"+15550002222", ten}},
                                   kHeartbeatNow);
    ASSERT_TRUE(payload);
    // The fixture file is trimmed because a text file may end in a line feed that the body does
    // not have.
    EXPECT_EQ(payload->body,
              brevane::text::trim(readText(fixturePath("intelligence/heartbeat_payload.json"))));

    // The golden file already covers these values; checking them one by one tells which rule broke
    // when the long comparison fails.
    auto body = json::parse(payload->body);
    const auto &first = body["watchList"][0];
    ASSERT_EQ(first["recentMessages"].size(), 8u);
    // The index counts within the messages sent, not within the thread: the last 8 of 20 start at
    // "message 12", which gets index 0.
    EXPECT_EQ(first["recentMessages"][0]["index"], 0);
    EXPECT_EQ(first["recentMessages"][0]["text"], "message 12");
    // The line break becomes a space first, and then the text is cut to 240 characters.
    EXPECT_EQ(first["recentMessages"][7]["text"],
              brevane::text::prefix("line one line two " + std::string(300, 'w'), 240));
    EXPECT_EQ(first["alreadyOpenToDos"].size(), 5u);
    EXPECT_EQ(first["person"], "Dana Row");
    EXPECT_FALSE(first.contains("recentlyClosedToDos"));
    const auto &second = body["watchList"][1];
    EXPECT_EQ(second["person"], "\u2022\u2022\u2022 2222"); // a phone number is never a label
    EXPECT_FALSE(second.contains("alreadyOpenToDos"));
    ASSERT_EQ(second["recentlyClosedToDos"].size(), 8u);
    // The first closed item is 130 times the letter a, cut to 120.
    EXPECT_EQ(second["recentlyClosedToDos"][0]["title"], std::string(120, 'a'));
    const auto &third = body["watchList"][2];
    EXPECT_FALSE(third.contains("recentMessages"));
    EXPECT_EQ(third["person"], "Sam");

    // Keys follow the position in the entries passed in, so "e1" leads back to the second entry.
    EXPECT_EQ(payload->entryByKey.at("e1"), entries[1]);
    // The stored messages are the originals, with line break and full length, in the same order as
    // those sent. An anchor index from the answer can therefore be looked up here directly.
    EXPECT_EQ(payload->messagesByKey.at("e0"),
              std::vector<RawMessage>(twenty.messages.begin() + 12, twenty.messages.end()));
    // An entry without a thread has no messages, so a lookup by its key must allow for a miss.
    EXPECT_FALSE(payload->messagesByKey.contains("e2"));
    // With no entries there is no payload, and so nothing to ask.
    EXPECT_FALSE(hb::makePayload({}, threads, {}, {}, {}, {}, kHeartbeatNow));
}

TEST(KivHeartbeat, SystemPromptIsTheFixedTextWithTheLocalTime) {
    // The prompt gives local time with its offset, so the zone must be set before it is built.
    ScopedTimeZone zone("America/New_York");
    const std::string expected =
        brevane::text::replaceAll(readText(fixturePath("intelligence/heartbeat_system_prompt.txt")), "{NOW}",
                                  "2026-05-28T16:26:40-04:00");
    EXPECT_EQ(hb::systemPrompt(kHeartbeatNow), expected);
}

TEST(KivHeartbeat, OutcomeAppliesDecisionsToTheWholeList) {
    const auto t = heartbeatThread("+15550001111", 20);
    const auto other = heartbeatThread("+15550002222", 3);
    const Entry e0 = entry("+15550001111", "Venue confirmation", 2 * kDay);
    const Entry e1 = entry("+15550002222", "Invoice", 3 * kDay);
    const Entry e2 = entry("+15550009999", "No thread here", 4 * kDay);
    // On the list but not in the payload: it must come back exactly as it was, without a new check
    // time.
    const Entry notSent = entry("+15550004444", "Waiting", 5 * kDay, kHour);
    // Past 30 days and not sent either. It is missing from every expected list below, so outcome()
    // drops expired entries whatever the answer says.
    const Entry old = entry("+15550005555", "Ancient", 31 * kDay, kHour);
    const std::vector<Entry> all = {e0, old, e1, notSent, e2};
    // Keys are given in this order, not in that of the full list: e0, e1 and e2 are sent as "e0",
    // "e1" and "e2", although the list has other entries between them.
    auto payload = *hb::makePayload({e0, e1, e2}, {t, other}, {}, {}, {}, {}, kHeartbeatNow);
    const auto &sent0 = payload.messagesByKey.at("e0");
    // Builds one promote decision as raw JSON; anchor is an index into the messages sent for that
    // key.
    auto promote = [](const char *key, const char *title, int anchor) {
        return std::string(R"({"key":")") + key + R"(","action":"promote","title":")" + title +
               R"(","anchorIndex":)" + std::to_string(anchor) + "}";
    };
    auto answer = [](std::vector<std::string> items) {
        return R"({"decisions":[)" + brevane::text::join(items, ",") + "]}";
    };

    // Each row starts from the same five entries and expects the rest in list order. A sent entry
    // leaves only through "resolve" or a valid promotion; anything missing, unknown or invalid
    // keeps it, stamped, to be looked at again later. Promotion needs a title longer than two
    // characters after trimming and an anchor among the sent messages. Thread t sent eight, so 7
    // is the last valid anchor and 8 is not; e2 sent none, so even 0 fails.
    struct Case {
        const char *name;
        std::string text;
        std::vector<Entry> entries;
        std::vector<std::string> promotedTitles;
    } cases[] = {
        {"unreadable answer stamps every sent entry and drops the expired",
         "no idea",
         {stamped(e0), stamped(e1), notSent, stamped(e2)},
         {}},
        {"resolve, keep and a missing key",
         answer({R"({"key":"e0","action":"resolve"})", R"({"key":"e1","action":"keep"})"}),
         {stamped(e1), notSent, stamped(e2)},
         {}},
        {"fenced answer is read",
         "```json\n" + answer({R"({"key":"e1","action":"resolve"})"}) + "\n```",
         {stamped(e0), notSent, stamped(e2)},
         {}},
        {"text before the fence is unreadable",
         "Here:\n```json\n" + answer({R"({"key":"e1","action":"resolve"})"}) + "\n```",
         {stamped(e0), stamped(e1), notSent, stamped(e2)},
         {}},
        {"a later decision replaces an earlier one",
         answer({R"({"key":"e0","action":"resolve"})", R"({"key":"e0","action":"keep"})"}),
         {stamped(e0), stamped(e1), notSent, stamped(e2)},
         {}},
        {"capitalised action and unknown key are ignored",
         answer({R"({"key":"e0","action":"Resolve"})", R"({"key":"e7","action":"resolve"})"}),
         {stamped(e0), stamped(e1), notSent, stamped(e2)},
         {}},
        {"a two-character title stays on the list",
         answer({promote("e0", " ok ", 3)}),
         {stamped(e0), stamped(e1), notSent, stamped(e2)},
         {}},
        {"a four-character title is promoted",
         answer({promote("e0", "Call", 3)}),
         {stamped(e1), notSent, stamped(e2)},
         {"Call"}},
        {"anchor past the sent messages",
         answer({promote("e0", "Call Dana", 8)}),
         {stamped(e0), stamped(e1), notSent, stamped(e2)},
         {}},
        {"negative anchor",
         answer({promote("e0", "Call Dana", -1)}),
         {stamped(e0), stamped(e1), notSent, stamped(e2)},
         {}},
        {"no thread, no promotion",
         answer({promote("e2", "Call Sam", 0)}),
         {stamped(e0), stamped(e1), notSent, stamped(e2)},
         {}},
        {"three valid promotions give the first two in list order",
         answer({promote("e1", "Send invoice", 0), promote("e0", "Call Dana", 7),
                 R"({"key":"e2","action":"keep"})"}),
         {notSent, stamped(e2)},
         {"Call Dana", "Send invoice"}},
    };
    // Promotions are compared in order too, since they must follow the list and not the answer.
    for (const auto &c : cases) {
        auto out = hb::outcome(c.text, payload, all, kHeartbeatNow);
        EXPECT_EQ(out.entries, c.entries) << c.name;
        std::vector<std::string> titles;
        for (const auto &p : out.promotions)
            titles.push_back(p.title);
        EXPECT_EQ(titles, c.promotedTitles) << c.name;
    }

    // Three promotions: the third entry in list order stays, stamped.
    const Entry e3 = entry("+15550001111", "Second watch on Dana", kDay);
    auto threePayload = *hb::makePayload({e0, e1, e3}, {t, other}, {}, {}, {}, {}, kHeartbeatNow);
    // The answer names the promotions in reverse. The limit of two is applied in list order, so e3
    // is the one left over although the model named it first.
    auto three = hb::outcome(answer({promote("e2", "Book table", 1), promote("e1", "Send invoice", 0),
                                     promote("e0", "Call Dana", 7)}),
                             threePayload, {e0, e1, e3}, kHeartbeatNow);
    ASSERT_EQ(three.promotions.size(), 2u);
    EXPECT_EQ(three.promotions[0].title, "Call Dana");
    EXPECT_EQ(three.promotions[1].title, "Send invoice");
    EXPECT_EQ(three.entries, std::vector<Entry>{stamped(e3)});

    // The title has spaces around 130 letters: it is trimmed and then cut to 120, not rejected for
    // its length.
    auto one = hb::outcome(R"({"decisions":[{"key":"e0","action":"promote","title":" )" +
                               std::string(130, 'T') + R"( ","anchorIndex":2}]})",
                           payload, {e0}, kHeartbeatNow);
    ASSERT_EQ(one.promotions.size(), 1u);
    EXPECT_EQ(one.promotions[0].handleID, "+15550001111");
    EXPECT_EQ(one.promotions[0].title, std::string(120, 'T'));
    EXPECT_EQ(one.promotions[0].reason, "Venue confirmation"); // the entry's own reason
    // Anchor 2 is the third message sent. The eight sent start at "message 12", so the evidence is
    // "message 14" with its original date and sender.
    EXPECT_EQ(one.promotions[0].evidence, sent0.at(2));
}

TEST(KivHeartbeat, PromotionIDsAndClock) {
    hb::Promotion p{"+15550001111", "Call Dana", "r", std::nullopt};
    // Only handle and title go into the id, joined by "|". A different reason or other evidence
    // gives the same id, while a title one letter shorter gives another.
    EXPECT_EQ(hb::promotionID(p), "hb-" + brevane::fnv1a64Hex("+15550001111|Call Dana"));
    // The check above would still pass if the hash function changed, as both sides call it; this
    // literal would not.
    EXPECT_EQ(hb::promotionID(p), "hb-d889807ebbb3507c"); // digest computed outside the library
    EXPECT_EQ(hb::promotionID(p), hb::promotionID({"+15550001111", "Call Dana", "other", RawMessage{}}));
    EXPECT_NE(hb::promotionID(p), hb::promotionID({"+15550001111", "Call Dan", "r", std::nullopt}));
    EXPECT_EQ(hb::promotionID({"", "", "", std::nullopt}), "hb-" + brevane::fnv1a64Hex("|"));

    // The limit is inclusive: at exactly 30 days an entry has expired, one second earlier it has
    // not.
    EXPECT_TRUE(hb::expired(entry("h", "r", 30 * kDay), kHeartbeatNow));
    EXPECT_FALSE(hb::expired(entry("h", "r", 30 * kDay - 1), kHeartbeatNow));

    ScopedTimeZone zone("Europe/Berlin");
    using brevane::dates::localDate;
    // Awake hours are local time and run from 08:00:00 up to, but not including, 22:00:00.
    EXPECT_FALSE(hb::isAwakeHour(localDate(2026, 5, 28, 7, 59, 59)));
    EXPECT_TRUE(hb::isAwakeHour(localDate(2026, 5, 28, 8, 0, 0)));
    EXPECT_TRUE(hb::isAwakeHour(localDate(2026, 5, 28, 21, 59, 59)));
    EXPECT_FALSE(hb::isAwakeHour(localDate(2026, 5, 28, 22, 0, 0)));
}
