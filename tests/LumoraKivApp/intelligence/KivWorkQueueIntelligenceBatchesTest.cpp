/*
 * Checks how conversations are chosen, ordered and packed into batches for the model, and how the
 * prompt sections around them are written. The local batches helper runs makeBatches at a fixed
 * time, and the tests then inspect the records, their encoded JSON and the maps that lead from a
 * thread key back to handles, names, windows and open items. Those maps matter because the model
 * sees only keys and labels, and its answer has to be traced back through them. Limits are tested
 * on both sides or with input that clearly exceeds them.
 */
#include "LumoraKivApp/intelligence/KivWorkQueueIntelligence.hpp"

#include "tests/support/TestSupport.hpp"

#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::test;
namespace wqi = lumora::KivWorkQueueIntelligence;
using brevane::ContactThread;
using brevane::Date;
using brevane::RawMessage;
using Item = brevane::KivWorkQueue::Item;
using nlohmann::json;

namespace {

// Equals 2026-05-28T20:26:40Z; the timestamps expected in the JSON below are counted back from it.
const Date kBatchesNow = Date::fromUnixSeconds(1'780'000'000);

// Takes an age in seconds, so messages listed from oldest to newest have falling numbers.
RawMessage msg(double secondsAgo, bool mine, std::string text = "ok") {
    return RawMessage{kBatchesNow.adding(-secondsAgo), mine, std::move(text), true};
}

ContactThread thread(std::string handle, std::vector<RawMessage> messages,
                     std::optional<std::string> name = std::nullopt) {
    return ContactThread{std::move(handle), std::move(name), std::nullopt, std::move(messages)};
}

// A two-sided thread of `count` messages, the newest `newestAgo` seconds old.
ContactThread active(std::string handle, int count, double newestAgo = 60) {
    // Even indices are the other person's and odd ones the user's, so a count of 2 is the smallest
    // that makes a two-sided thread.
    std::vector<RawMessage> m;
    for (int i = 0; i < count; ++i)
        m.push_back(msg(newestAgo + (count - 1 - i) * 60.0, i % 2 == 1, "message " + std::to_string(i)));
    return thread(std::move(handle), std::move(m));
}

std::vector<wqi::Batch> batches(const std::vector<ContactThread> &threads,
                                const std::map<std::string, std::string> &names = {},
                                const std::optional<std::set<std::string>> &scope = std::nullopt,
                                const std::map<std::string, std::int64_t> &appended = {},
                                const std::map<std::string, std::vector<Item>> &incumbents = {}) {
    return wqi::makeBatches(threads, names, brevane::NamelessNames::of(threads, names), kBatchesNow, scope,
                            appended, incumbents);
}

// Follows each key back to its thread, so a wrong key mapping shows up here as well as a wrong
// order.
std::vector<std::string> handlesInOrder(const std::vector<wqi::Batch> &bs) {
    std::vector<std::string> out;
    for (const auto &b : bs)
        for (const auto &c : b.conversations)
            out.push_back(b.threadsByKey.at(c.threadKey).handleID);
    return out;
}

// The anchor is n hours old, so each item has its own time, title and id.
Item openItem(int n) {
    return Item("request-" + std::to_string(n), brevane::KivWorkQueue::Kind::request, "+15550001111", "Dana",
                "Send the contract draft number " + std::to_string(n), "asked", msg(3600.0 * n, false), 1, 3);
}

} // namespace

TEST(KivWorkQueueIntelligenceBatches, EligibilityInScopeHumanRecentAndTwoSided) {
    // The age limit applies to the newest message and includes the limit itself: exactly 15 days
    // passes, one second more does not, and a first message of 20 days does no harm.
    const double day = 86400;
    const std::vector<ContactThread> threads = {
        thread("+15550000001", {msg(100, true), msg(50, true)}),                 // only mine
        thread("+15550000002", {msg(100, false), msg(50, false)}),               // only theirs
        thread("+15550000003", {msg(20 * day, false), msg(15 * day + 1, true)}), // 15 days and a second
        thread("+15550000004", {msg(20 * day, false), msg(15 * day, true)}),     // exactly 15 days
        thread("55555", {msg(100, false), msg(50, true)}),                       // short code
        thread("+15550000006", {}),                                              // empty
        thread("+15550000007", {msg(100, false), msg(50, true)}),
    };
    EXPECT_EQ(handlesInOrder(batches(threads)), (std::vector<std::string>{"+15550000007", "+15550000004"}));
    // A scope narrows the choice but does not override the other checks: the short code is in
    // scope and still left out, while the otherwise eligible thread ending in 07 is missing
    // because it is not in scope.
    const std::set<std::string> scope = {"55555", "+15550000004"};
    EXPECT_EQ(handlesInOrder(batches(threads, {}, scope)), (std::vector<std::string>{"+15550000004"}));
    EXPECT_TRUE(batches({}).empty());
}

TEST(KivWorkQueueIntelligenceBatches, MostActiveFirstThenNewestAndKeysRunAcrossBatches) {
    std::vector<ContactThread> threads;
    for (int i = 0; i < 19; ++i) // equal activity; the later thread has the newer last message
        threads.push_back(active("+1555000" + std::to_string(1000 + i), 4, 1000.0 - i));
    // Six messages against four put this thread first although its last one is 5000 seconds old,
    // far older than the others: activity outranks recency.
    threads.push_back(active("+15550009999", 6, 5000)); // the most recent messages
    auto bs = batches(threads);
    // Twenty threads fill one batch of 18 and leave two.
    ASSERT_EQ(bs.size(), 2u);
    ASSERT_EQ(bs[0].conversations.size(), 18u);
    ASSERT_EQ(bs[1].conversations.size(), 2u);
    EXPECT_EQ(bs[0].conversations[0].threadKey, "thread_0");
    EXPECT_EQ(bs[0].threadsByKey.at("thread_0").handleID, "+15550009999");
    // Among equals the newest comes first: i = 18 wrote 982 seconds ago, i = 0 a full 1000, which
    // is why handle 1000 ends up as thread_19.
    EXPECT_EQ(bs[0].threadsByKey.at("thread_1").handleID, "+15550001018");
    // Numbering continues from the first batch instead of starting again, so a key names one
    // conversation across the whole run.
    EXPECT_EQ(bs[1].conversations[0].threadKey, "thread_18");
    EXPECT_EQ(bs[1].conversations[1].threadKey, "thread_19");
    EXPECT_EQ(bs[1].threadsByKey.at("thread_19").handleID, "+15550001000");
}

TEST(KivWorkQueueIntelligenceBatches, NineteenEligibleThreadsMakeTwoBatches) {
    std::vector<ContactThread> threads;
    for (int i = 0; i < 19; ++i)
        threads.push_back(active("+1555000" + std::to_string(1000 + i), 2, 60.0 + i));
    // These records are tiny, so it is the limit of 18 conversations that closes the first batch
    // and not its size.
    auto bs = batches(threads);
    ASSERT_EQ(bs.size(), 2u);
    EXPECT_EQ(bs[0].conversations.size(), 18u);
    ASSERT_EQ(bs[1].conversations.size(), 1u);
    EXPECT_EQ(bs[1].conversations[0].threadKey, "thread_18");
}

TEST(KivWorkQueueIntelligenceBatches, ByteBudgetClosesBatchesAndAnOversizedRecordTravelsAlone) {
    // Texts have 400 characters but are cut to 320 in the record, which is what the estimate
    // counts.
    auto big = [](std::string handle, double ago) {
        // 100 messages of 320 characters each: about 40 KB per record.
        std::vector<RawMessage> m;
        for (int i = 0; i < 100; ++i)
            m.push_back(
                msg(ago + (99 - i) * 60.0, i % 2 == 0, std::string(400, 'a' + static_cast<char>(i % 26))));
        return thread(std::move(handle), std::move(m));
    };
    auto huge = [](std::string handle, double ago) {
        // 100 messages of 320 four-byte characters: about 130 KB on its own.
        std::vector<RawMessage> m;
        for (int i = 0; i < 100; ++i) {
            // The cut counts characters, not bytes: all 320 stay, at 1280 bytes a message, or
            // 128,000 bytes of text for a hundred.
            std::string t;
            for (int k = 0; k < 320; ++k)
                t += "\U0001F600";
            m.push_back(msg(ago + (99 - i) * 60.0, i % 2 == 0, t));
        }
        return thread(std::move(handle), std::move(m));
    };
    // The four long threads tie on activity and are ordered by age, 10 to 40 seconds; the short
    // one comes last. Three records of about 40 KB fit together, the huge one would break the
    // budget and opens a new batch, and the small one does not join it there.
    auto bs = batches({big("+15550000001", 10), big("+15550000002", 20), big("+15550000003", 30),
                       huge("+15550000004", 40), active("+15550000005", 2, 50)});
    std::vector<std::size_t> sizes;
    for (const auto &b : bs) {
        sizes.push_back(b.conversations.size());
        std::size_t bytes = 0;
        for (const auto &c : b.conversations)
            bytes += c.encoded().size();
        // A record that is too large by itself is sent whole, so the budget can be demanded only
        // of batches with more than one.
        if (b.conversations.size() > 1) {
            EXPECT_LE(bytes, wqi::kMaxBatchBytes);
        }
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 1, 1}));
    EXPECT_GT(bs[1].conversations[0].encoded().size(), wqi::kMaxBatchBytes);
}

TEST(KivWorkQueueIntelligenceBatches, MessagesAreNumberedNormalisedAndCut) {
    // The thread's own name is a phone number, which has to be treated as no name at all when a
    // label for the model is chosen.
    auto t = thread("+15550001111",
                    {msg(300, false, "  "), msg(200, true, "line one\nline two  and\tthree "),
                     msg(100, false, std::string(500, 'z'))},
                    "+1 (555) 000-1111");
    auto bs = batches({t});
    ASSERT_EQ(bs.size(), 1u);
    const auto &c = bs[0].conversations.at(0);
    EXPECT_EQ(c.person, "\u2022\u2022\u2022 1111"); // a phone number never goes to the model
    EXPECT_EQ(bs[0].namesByKey.at("thread_0"), "\u2022\u2022\u2022 1111");
    EXPECT_EQ(bs[0].displayNamesByKey.at("thread_0"), "+1 (555) 000-1111"); // the item keeps it
    // Compared as parsed JSON, so key order does not matter. The first message is 300 seconds old,
    // thus 20:21:40. Blank text gets a placeholder, runs of whitespace and line breaks become one
    // space, and 500 characters become 320.
    auto j = json::parse(c.encoded());
    EXPECT_EQ(j, json::parse(R"({"threadKey":"thread_0","person":"••• 1111","messages":[
        {"index":0,"sentAt":"2026-05-28T20:21:40Z","speaker":"THEM","text":"[attachment or non-text message]"},
        {"index":1,"sentAt":"2026-05-28T20:23:20Z","speaker":"YOU","text":"line one line two and three"},
        {"index":2,"sentAt":"2026-05-28T20:25:00Z","speaker":"THEM","text":")" +
                             std::string(320, 'z') + R"("}]})"));
    // The window keeps the messages as they were, uncut and not normalised, so an item built from
    // it quotes the original.
    EXPECT_EQ(bs[0].messageWindowsByKey.at("thread_0"), t.messages);
    EXPECT_EQ(bs[0].payload(), "[" + c.encoded() + "]");

    // A name given in the map wins over the one the thread carries.
    auto named = batches({t}, {{"+15550001111", "Dana Row"}});
    EXPECT_EQ(named[0].conversations[0].person, "Dana Row");
    auto nameless = batches({thread("+15550001111", t.messages)});
    EXPECT_EQ(nameless[0].conversations[0].person, "\u2022\u2022\u2022 1111");
    // The model's label is never the item's name: the page names a person without one by handle.
    EXPECT_FALSE(nameless[0].displayNamesByKey.contains("thread_0"));
}

// Two people without names are told apart for the model as on the page, whose titles it writes.
TEST(KivWorkQueueIntelligenceBatches, PeopleWithoutNamesReachTheModelApart) {
    // Both handles end in 0101, so the usual four digits would give them the same label; six
    // digits tell them apart.
    const std::vector<ContactThread> threads{active("+15550000101", 4), active("+447700900101", 4, 120)};
    std::set<std::string> people;
    for (const auto &b : batches(threads))
        for (const auto &c : b.conversations)
            people.insert(c.person);
    EXPECT_EQ(people, (std::set<std::string>{"\u2022\u2022\u2022 000101", "\u2022\u2022\u2022 900101"}));
}

TEST(KivWorkQueueIntelligenceBatches, IncrementalRecordListsOpenItems) {
    const std::string h = "+15550001111";
    auto t = active(h, 30);
    std::vector<Item> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.push_back(openItem(i));
    // Ten characters over the limit for titles in the record.
    twelve[0].title = std::string(150, 'T');

    // Full scan: neither key.
    auto full = json::parse(batches({t})[0].conversations[0].encoded());
    // Without an entry for the handle there is no boundary, and the record leaves both keys out
    // instead of sending them empty.
    EXPECT_FALSE(full.contains("newEvidenceStartsAtIndex"));
    EXPECT_FALSE(full.contains("currentlyOpen"));

    // Grown from 25 to 30 messages: 20 context messages, the boundary at 20, no open items.
    auto none = batches({t}, {}, std::nullopt, {{h, 25}});
    auto j = json::parse(none[0].conversations[0].encoded());
    // Five of the thirty messages are new and 20 earlier ones go along as context, so the new ones
    // start at 20 and the record holds 25.
    EXPECT_EQ(j["newEvidenceStartsAtIndex"], 20);
    EXPECT_EQ(j["currentlyOpen"], json::array());
    EXPECT_EQ(j["messages"].size(), 25u);
    EXPECT_EQ(none[0].newEvidenceStartByKey.at("thread_0"), 20);
    EXPECT_TRUE(none[0].incumbentIDsByKey.at("thread_0").empty());

    auto some = batches({t}, {}, std::nullopt, {{h, 25}}, {{h, twelve}});
    j = json::parse(some[0].conversations[0].encoded());
    // The model is shown the first eight of the twelve open items, in the order given.
    ASSERT_EQ(j["currentlyOpen"].size(), 8u);
    // The title is cut to 140 characters, and the time is that of the item's evidence, one hour
    // before now.
    EXPECT_EQ(j["currentlyOpen"][0],
              json::parse(R"({"itemID":"request-1","title":")" + std::string(140, 'T') +
                          R"(","anchoredAt":"2026-05-28T19:26:40Z"})"));
    EXPECT_EQ(j["currentlyOpen"][7]["itemID"], "request-8");
    // The batch keeps all twelve ids, including those beyond the eight listed to the model.
    EXPECT_EQ(some[0].incumbentIDsByKey.at("thread_0").size(), 12u);
    EXPECT_TRUE(some[0].incumbentIDsByKey.at("thread_0").contains("request-12"));
}

TEST(KivWorkQueueIntelligenceBatches, SystemPromptAndDismissedSection) {
    // The prompt is compared with a stored text in which {NOW} stands for the time, so any change
    // of wording has to be made in the fixture too.
    const std::string golden = readText(fixturePath("intelligence/discovery_system_prompt.txt"));
    const std::string base = brevane::text::replaceAll(golden, "{NOW}", "2026-05-28T20:26:40Z");
    EXPECT_EQ(wqi::systemPrompt(kBatchesNow, {}), base);

    // Fourteen titles exceed the limit of ten, and the first, at 207 characters, exceeds the limit
    // of 120 for a single title.
    std::vector<std::string> titles;
    for (int i = 0; i < 14; ++i)
        titles.push_back("Title " + std::to_string(i) + (i == 0 ? std::string(200, '!') : ""));
    const std::string section = wqi::dismissedSection(titles);
    EXPECT_EQ(wqi::systemPrompt(kBatchesNow, titles), base + section);
    auto lines = brevane::text::split(section, "\n");
    ASSERT_EQ(lines.size(), 13u); // two blank-line feeds, the heading, ten titles
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2],
              "The user recently judged these queue items NOT worth tracking \u2014 do not resurface them "
              "or close equivalents of them:");
    EXPECT_EQ(lines[3], "- " + brevane::text::prefix(titles[0], 120));
    // The first ten titles are kept, so the last line is number 9 and titles 10 to 13 are left
    // out.
    EXPECT_EQ(lines[12], "- Title 9");
    // With no titles there is no heading either, so the prompt stays exactly the base text.
    EXPECT_EQ(wqi::dismissedSection({}), "");
}

TEST(KivWorkQueueIntelligenceBatches, LedgerSectionNamesConversationsByKeyAndPerson) {
    const std::string h = "+15550001111";
    // The thread with six messages becomes thread_0, so the named person is thread_1, the key
    // expected in the section below.
    auto bs = batches({active("+15550002222", 6), active(h, 4)}, {{h, "Dana Row"}});
    ASSERT_EQ(bs.size(), 1u);
    // An empty ledger adds nothing, not even the heading.
    EXPECT_EQ(wqi::ledgerSection(bs[0], {}, {}, kBatchesNow), "");

    brevane::KivWorkLedger::Entry open("reply-1", brevane::KivWorkQueue::Kind::reply, h,
                                       "Answer Dana about dates", kBatchesNow.adding(-3600),
                                       brevane::KivWorkLedger::Status::open, kBatchesNow, std::nullopt);
    const wqi::LedgerByHandle ledger = {{h, {open}}};
    // The digest is computed separately with the same entry and time, so the test pins the lines
    // around it without repeating its wording.
    const auto digest = brevane::KivWorkLedger::digest({open}, {}, kBatchesNow, 6);
    ASSERT_TRUE(digest);
    const std::string section = wqi::ledgerSection(bs[0], ledger, {}, kBatchesNow);
    // The conversation without an entry, thread_0, is not mentioned.
    EXPECT_EQ(section, "\n\nWork lifecycle so far, per conversation:\nthread_1 (Dana Row):\n" + *digest);
    // The section names people by key and label; the handle, a phone number, must not reach the
    // prompt.
    EXPECT_EQ(section.find(h), std::string::npos);
}
