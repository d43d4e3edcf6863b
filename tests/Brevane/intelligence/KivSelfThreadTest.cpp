/*
 * Tests how a person's message thread with themselves is recognised and read. A note to oneself
 * appears twice, once sent and once received, so pairCount counts such echoes, detect picks the
 * thread in which they are frequent enough, and userMessages returns the notes without their
 * second copies. Texts recorded in a KivSelfThreadLedger are also left out, so a send has to be
 * recorded before the thread is read. Both kinds of matching compare trimmed texts within a time
 * window, and the test times are offsets from one fixed instant.
 */
#include "Brevane/intelligence/KivSelfThread.hpp"
#include "Brevane/intelligence/KivSelfThreadLedger.hpp"

#include "Brevane/foundation/Json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using brevane::ContactThread;
using brevane::Date;
using brevane::KivSelfThreadLedger;
using brevane::RawMessage;
namespace KivSelfThread = brevane::KivSelfThread;

const Date kSelfThreadNow{762825600.0};

struct Msg {
    double at; // seconds after kNow
    bool fromMe;
    std::string text;
};

// Keeps the list in the order given and does not sort by time, so that a case can hand over
// messages out of order.
std::vector<RawMessage> messages(const std::vector<Msg> &list) {
    std::vector<RawMessage> out;
    for (const auto &m : list)
        out.push_back(RawMessage{kSelfThreadNow.adding(m.at), m.fromMe, m.text, true});
    return out;
}

// `pairs` echo pairs (sent then received 1 s later) followed by `singles` lone messages.
ContactThread echoThread(const std::string &handle, int pairs, int singles) {
    // Pairs start 100 s apart and carry numbered texts, so a message can pair only with its own
    // echo. The thread holds 2 * pairs + singles messages.
    std::vector<Msg> list;
    for (int i = 0; i < pairs; ++i) {
        list.push_back({i * 100.0, true, "note " + std::to_string(i)});
        list.push_back({i * 100.0 + 1, false, "note " + std::to_string(i)});
    }
    // Singles begin at 10,000 s, after the last echo as long as there are at most 100 pairs: pair
    // number 99 ends at 9,901 s.
    for (int i = 0; i < singles; ++i)
        list.push_back({10'000.0 + i * 100.0, i % 2 == 0, "single " + std::to_string(i)});
    return ContactThread{handle, std::nullopt, std::nullopt, messages(list)};
}

TEST(KivSelfThreadTest, PairCount) {
    struct Case {
        const char *name;
        std::vector<Msg> list;
        std::size_t pairs;
    };
    // Five seconds is still inside the window. Each message is used in one pair at most, so a
    // third identical text stays alone. Texts are trimmed before the check for emptiness, which is
    // why two spaces and "" do not pair. In the last row the partner at 1 s comes after a message
    // at 10 s, so a search that stopped at the first message too far away would miss it.
    const std::vector<Case> cases = {
        {"five seconds apart pair", {{0, true, "a"}, {5, false, "a"}}, 1},
        {"just over five seconds do not", {{0, true, "a"}, {5.001, false, "a"}}, 0},
        {"the same direction never pairs", {{0, true, "a"}, {1, true, "a"}}, 0},
        {"trailing spaces and line feeds are trimmed", {{0, true, "a  \n"}, {1, false, "a"}}, 1},
        {"letter case counts", {{0, true, "A"}, {1, false, "a"}}, 0},
        {"empty texts never pair", {{0, true, "  "}, {1, false, ""}}, 0},
        {"of three identical the first two pair", {{0, true, "a"}, {1, false, "a"}, {2, true, "a"}}, 1},
        {"the received copy may come first", {{0, false, "a"}, {1, true, "a"}}, 1},
        {"canonically equal texts pair", {{0, true, "caf\u00e9"}, {1, false, "cafe\u0301"}}, 1},
        {"messages out of time order are all looked at",
         {{0, true, "a"}, {10, false, "b"}, {1, false, "a"}},
         1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KivSelfThread::pairCount(messages(c.list)), c.pairs) << c.name;
}

TEST(KivSelfThreadTest, Detect) {
    struct Case {
        const char *name;
        std::vector<ContactThread> threads;
        std::optional<std::string> expected;
    };
    // The share is pairs divided by messages: 4 of 10 and 2 of 4 are enough, 3 of 10 and 2 of 6
    // are not, so the limit lies above one third and no higher than 0.4. Between threads that
    // qualify the number of pairs decides, and the earlier one wins a tie.
    const std::vector<Case> cases = {
        {"4 pairs in 10 messages", {echoThread("a", 4, 2)}, "a"},
        {"3 pairs in 10 messages is below the share", {echoThread("a", 3, 4)}, std::nullopt},
        {"2 pairs in 4 messages", {echoThread("a", 2, 0)}, "a"},
        {"2 pairs in 6 messages", {echoThread("a", 2, 2)}, std::nullopt},
        {"3 messages are never enough", {echoThread("a", 1, 1)}, std::nullopt},
        {"the most pairs win", {echoThread("a", 2, 0), echoThread("b", 3, 0)}, "b"},
        {"a tie keeps the earlier thread", {echoThread("a", 5, 0), echoThread("b", 5, 0)}, "a"},
        {"only the last 60 messages count", {echoThread("a", 20, 60)}, std::nullopt},
        {"no threads", {}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KivSelfThread::detect(c.threads), c.expected) << c.name;
}

TEST(KivSelfThreadLedgerTest, MatchesWithinTheWindowAfterTrimming) {
    KivSelfThreadLedger ledger;
    // Must come before the first recordSend, as it checks that an empty ledger matches nothing.
    EXPECT_FALSE(ledger.matches("hello", kSelfThreadNow));
    ledger.recordSend("hello ", kSelfThreadNow);
    struct Case {
        std::string text;
        double offset;
        bool matches;
    };
    // The window runs 600 s both ways with its ends included, so a message stamped before the
    // recorded send can match too. The send was recorded with a trailing space, so both sides are
    // trimmed, while letter case still counts.
    const std::vector<Case> cases = {
        {"hello", 600, true},   {"hello\n", -600, true}, {"hello", 601, false},
        {"hello", -601, false}, {"Hello", 0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ledger.matches(c.text, kSelfThreadNow.adding(c.offset)), c.matches)
            << c.text << " " << c.offset;
}

TEST(KivSelfThreadLedgerTest, KeepsTheNewestHundred) {
    KivSelfThreadLedger ledger;
    // One more than the ledger holds: "send 0" is dropped from the front and the rest keep their
    // order.
    for (int i = 0; i < 101; ++i)
        ledger.recordSend("send " + std::to_string(i), kSelfThreadNow.adding(i));
    ASSERT_EQ(ledger.records.size(), 100U);
    EXPECT_EQ(ledger.records.front().text, "send 1");
    EXPECT_EQ(ledger.records.back().text, "send 100");
}

TEST(KivSelfThreadLedgerTest, FileForm) {
    KivSelfThreadLedger ledger;
    ledger.recordSend("a ", Date::fromUnixSeconds(1'700'000'000));
    ledger.recordSend("b", Date::fromUnixSeconds(1'700'000'060));
    // The trailing space of "a " is written out as it was recorded; trimming belongs to matching
    // and does not change the stored text.
    EXPECT_EQ(
        ledger.encode(),
        R"([{"text":"a ","sentAt":"2023-11-14T22:13:20Z"},{"text":"b","sentAt":"2023-11-14T22:14:20Z"}])");
    EXPECT_EQ(KivSelfThreadLedger::decode(ledger.encode()), ledger);

    // Wrong shape, a missing key, an unreadable date and text that is not JSON all give the same
    // exception type, so a caller has one to catch.
    for (const char *bad :
         {R"({"text":"a","sentAt":"2023-11-14T22:13:20Z"})", R"([{"text":"a"}])",
          R"([{"sentAt":"2023-11-14T22:13:20Z"}])", R"([{"text":"a","sentAt":"yesterday"}])", "not json"})
        EXPECT_THROW(KivSelfThreadLedger::decode(bad), brevane::json::DecodeError) << bad;
}

TEST(KivSelfThreadTest, UserMessagesLeaveOutEchoesOldNotesAndOwnSends) {
    using Notes = std::vector<KivSelfThread::InboundMessage>;
    const auto notes = [](const std::vector<Msg> &list, const KivSelfThreadLedger &ledger, double since) {
        return KivSelfThread::userMessages(ContactThread{"me", std::nullopt, std::nullopt, messages(list)},
                                           ledger, kSelfThreadNow.adding(since));
    };
    // The received copy came first: it is the note, once.
    EXPECT_EQ(notes({{10, false, "milk "}, {11, true, "milk"}}, {}, 0),
              (Notes{{kSelfThreadNow.adding(10), "milk "}}));
    // At `since` is left out, a second later kept; empty texts never count.
    EXPECT_EQ(notes({{0, true, "a"}, {1, true, "b"}, {2, false, "  "}}, {}, 0),
              (Notes{{kSelfThreadNow.adding(1), "b"}}));

    KivSelfThreadLedger ledger;
    ledger.recordSend("Test from the app", kSelfThreadNow);
    // The ledger window ends at 600 s, so it covers the first message but not its copy at 601 s.
    // The copy still goes, because it is the echo of the first, and no note is left.
    EXPECT_EQ(notes({{600, true, "Test from the app\n"}, {601, false, "Test from the app\n"}}, ledger, -1),
              Notes{})
        << "600 s after the send is still its echo";
    // The same text alone at 601 s is one second beyond the window and counts as the user's own
    // note.
    EXPECT_EQ(notes({{601, true, "Test from the app"}}, ledger, -1),
              (Notes{{kSelfThreadNow.adding(601), "Test from the app"}}));
}

} // namespace
