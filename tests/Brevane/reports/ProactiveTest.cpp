/*
 * Checks Proactive::detect, which looks through conversations waiting on the user and words an
 * insight for the first that qualifies. To qualify, a thread must rank high enough in the inbox
 * order, belong to someone near the front of the top list, end in a question and have waited at
 * least 20 hours. Names counts the name lookups, because detect is expected to ask for a name just
 * when it has something to say. The last test covers the wording of ages and the words for kinds.
 */
#include "Brevane/reports/Proactive.hpp"

#include "tests/Brevane/reports/ReportsTestHelpers.hpp"

#include <gtest/gtest.h>

using namespace brevane;
using reports_test::msg;

namespace {

const Calendar kProactiveUtc("UTC");
// A fixed present makes each wait exact, and it is large enough that the longest wait built here,
// 50 hours or 180,000 seconds, still gives positive times.
const Date kNow{1'000'000};

// A conversation the inbox lists: three of mine, then their last message `hours` ago.
ContactThread waiting(const std::string &handle, double hours, const std::string &last = "are you free?") {
    // For 40 hours this is 1,000,000 - 144,000 = 856,000. The wait runs from their last message,
    // so mine are placed before it.
    const double at = kNow.seconds - hours * 3600;
    ContactThread t;
    t.handleID = handle;
    t.messages = {msg(at - 300, true), msg(at - 200, true), msg(at - 100, true), msg(at, false, last)};
    return t;
}

// Adding 1000 keeps the number at four digits, so all handles here have the same length.
std::string handle(int i) { return "+1555000" + std::to_string(1000 + i); }

// The function returned by fn holds a pointer to this object, so the object must outlive it and
// stay in place for calls to be counted.
struct Names {
    int calls = 0;
    std::function<std::string(const std::string &)> fn() {
        return [this](const std::string &h) {
            ++calls;
            return "Name of " + h;
        };
    }
};

} // namespace

TEST(Proactive, WordsTheFirstQualifyingCandidate) {
    Names names;
    // Inbox order follows the wait: shorter waits score higher.
    const std::vector<ContactThread> threads{waiting(handle(1), 30, "no question"), waiting(handle(2), 40),
                                             waiting(handle(3), 50)};
    // The top list is in another order on purpose: the inbox order decides. The first thread asks
    // nothing, the second qualifies, and the third would too but comes later.
    const auto found =
        Proactive::detect(threads, {handle(3), handle(1), handle(2)}, names.fn(), kProactiveUtc, kNow);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0], (Proactive::Insight{Proactive::Insight::Kind::waiting, handle(2),
                                            "Name of " + handle(2) + " has been waiting 40 hours on a reply.",
                                            "Help me reply to Name of " + handle(2)}));
    EXPECT_EQ(names.calls, 1);
}

TEST(Proactive, NothingToSayAsksNoName) {
    struct Case {
        const char *name;
        std::vector<ContactThread> threads;
        std::vector<std::string> top;
    };
    std::vector<std::string> fifteenOthers;
    for (int i = 100; i < 115; ++i)
        fifteenOthers.push_back(handle(i));
    // Fifteen other people push handle(1) to sixteenth place, which is past the part of the top
    // list that counts.
    auto sixteenth = fifteenOthers;
    sixteenth.push_back(handle(1));
    std::vector<ContactThread> sixth;
    std::vector<std::string> sixthTop;
    // These five wait 30 to 34 hours and so rank ahead of the 40-hour thread, but none asks a
    // question. The one that would qualify lands in sixth place, beyond the candidates considered.
    for (int i = 0; i < 5; ++i) {
        sixth.push_back(waiting(handle(10 + i), 30 + i, "fine."));
        sixthTop.push_back(handle(10 + i));
    }
    sixth.push_back(waiting(handle(20), 40));
    sixthTop.push_back(handle(20));
    const Case cases[] = {
        {"no top people", {waiting(handle(1), 30)}, {}},
        {"no candidates", {}, {handle(1)}},
        {"sixteenth in the top list", {waiting(handle(1), 30)}, sixteenth},
        {"sixth inbox candidate", sixth, sixthTop},
        {"waited 19.9 hours", {waiting(handle(1), 19.9)}, {handle(1)}},
    };
    for (const auto &c : cases) {
        Names names;
        EXPECT_TRUE(Proactive::detect(c.threads, c.top, names.fn(), kProactiveUtc, kNow).empty()) << c.name;
        EXPECT_EQ(names.calls, 0) << c.name;
    }
    Names names;
    // The counterpart of the 19.9-hour case: exactly 20 hours is enough.
    EXPECT_EQ(
        Proactive::detect({waiting(handle(1), 20)}, {handle(1)}, names.fn(), kProactiveUtc, kNow).size(), 1U);
}

TEST(Proactive, AgeWording) {
    struct Case {
        double hours;
        const char *text;
    };
    // Ages are cut to whole units, with days from 48 hours on: 71.9 hours is 2.99 days and reads
    // as 2 days.
    for (const Case c : {Case{20, "20 hours"}, Case{47.9, "47 hours"}, Case{48, "2 days"},
                         Case{71.9, "2 days"}, Case{72, "3 days"}, Case{720, "30 days"}})
        EXPECT_EQ(Proactive::age(c.hours), c.text) << c.hours;
    EXPECT_EQ(Proactive::kindWord(Proactive::Insight::Kind::waiting), "waiting");
    EXPECT_EQ(Proactive::kindFromWord("waiting"), Proactive::Insight::Kind::waiting);
    // Words are matched with their case, and an unknown one gives no kind.
    EXPECT_EQ(Proactive::kindFromWord("Waiting"), std::nullopt);
}
