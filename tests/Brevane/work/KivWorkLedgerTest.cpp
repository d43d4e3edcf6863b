/*
 * Checks how titles are reduced to comparable tokens and how the ledger is kept on disk. Titles
 * become token sets, from which both the similarity score and the sorted title key are made. The
 * file tests write and read a real work-ledger.json in a temporary directory, looking at its
 * bytes, its permissions and the reloaded entries. Loading is all or nothing, and saving over an
 * unreadable file first keeps a copy of it. Each file test makes its own directory, so none
 * depends on another.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Brevane/foundation/Json.hpp"
#include "Brevane/work/KivWorkLedger.hpp"
#include "tests/support/TestSupport.hpp"

using namespace brevane;
using namespace brevane::KivWorkLedger;
namespace fs = std::filesystem;
using lumora::test::TempDir;

namespace {

unsigned modeOf(const fs::path &p) {
    // Zeroed so that a failed stat yields mode 0, which matches none of the modes expected below.
    struct stat st {};
    ::stat(p.c_str(), &st);
    // The mask removes the file type bits and leaves the permissions.
    return st.st_mode & 0777u;
}

// Matches by prefix because the rest of the name varies. Directory order is unspecified, so
// callers check that there is exactly one copy before taking the first.
std::vector<fs::path> asideCopies(const fs::path &dir) {
    std::vector<fs::path> found;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("work-ledger.json.unreadable-", 0) == 0)
            found.push_back(e.path());
    return found;
}

} // namespace

// The score is the number of shared tokens divided by the number of distinct tokens in both
// titles.
TEST(WorkLedgerTitles, SimilarityAndSameObligation) {
    struct Case {
        const char *a, *b;
        double similarity;
    };
    // In the first row call and dentist are shared and monday is not, which gives 2 of 3. Travel
    // and trip fold to one token, so that pair scores 1. Titles without tokens score 0 even when
    // identical, which keeps them from matching each other.
    const Case cases[] = {
        {"Call the dentist Monday", "call dentist", 2.0 / 3},
        {"Send the contract", "Send signed contract PDF", 0.5},
        {"alpha beta gamma delta", "alpha beta gamma epsilon", 0.6}, // 3 of 5: inclusive bar
        {"For them", "For them", 0},                                 // only stop words
        {"For them", "Call them", 0},
        {"Book travel", "book trip", 1},
        {"Started onboarding", "start onboarding", 1},
        {"Re: DINNER?", "dinner re", 1},
        {"Fix the Lumora Kiv login", "fix platform login", 1},
        {"", "anything", 0},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(similarity(c.a, c.b), c.similarity, 1e-12) << c.a << " / " << c.b;
        // Callers may pass the two titles in either order.
        EXPECT_DOUBLE_EQ(similarity(c.a, c.b), similarity(c.b, c.a));
        // Ties the yes or no answer to the score, with the bar itself counting as a match.
        EXPECT_EQ(sameObligation(c.a, c.b), c.similarity >= matchBar) << c.a << " / " << c.b;
    }
}

TEST(WorkLedgerTitles, TokensAndKeys) {
    using Set = std::set<std::string>;
    // The two words before login yield the single token platform.
    EXPECT_EQ(tokens("Fix the Lumora Kiv login"), (Set{"fix", "platform", "login"}));
    EXPECT_EQ(tokens("Q3 report, draft 2"), (Set{"q3", "report", "draft", "2"}));
    // Punctuation splits words, and single letters are kept.
    EXPECT_EQ(tokens("e-mail"), (Set{"e", "mail"}));
    // The accented letter is written once as one code point and once as a letter with a combining
    // mark. Both give the same token, so the set holds it once. The emoji gives none.
    EXPECT_EQ(tokens("Caf\u00e9 caf\u0065\u0301 \U0001F600 travelling brokerage"),
              (Set{"caf\u00e9", "trip", "broker"}));
    // Digits of other scripts count as token characters and are not converted to ASCII.
    EXPECT_EQ(tokens("Call \u0661\u0662 times"), (Set{"call", "\u0661\u0662", "times"}));

    // The key is the token set in sorted order joined by spaces, so word order, case and
    // punctuation do not affect it.
    EXPECT_EQ(titleKey("Send the signed NDA!"), "nda send signed");
    EXPECT_EQ(titleKey("send NDA, signed"), "nda send signed");
    EXPECT_EQ(titleKey("Book travel for the offsite"), "book offsite trip");
    EXPECT_EQ(titleKey("For them"), "");

    // The constructor derives the key from the title, so callers never pass one.
    const Entry e("id", KivWorkQueue::Kind::reply, "h", "Send the signed NDA!", Date{1}, Status::open,
                  Date{2}, std::nullopt);
    EXPECT_EQ(e.titleKey, "nda send signed");
    EXPECT_EQ(ScheduledHold("Book travel", "h", Date{3}).titleKey, "book trip");
}

TEST(WorkLedgerFile, SavesCompactNumericDatesAndReloads) {
    TempDir dir;
    // The fractional dates are exact in binary, so they can be compared for equality after the
    // trip through text. The quoted name checks escaping.
    const std::vector<Entry> entries{
        Entry("reply-1", KivWorkQueue::Kind::reply, "+15550001111", "Send the deck", Date{700000000.25},
              Status::snoozed, Date{700000100}, std::nullopt),
        Entry("promise-2", KivWorkQueue::Kind::promise, "a/b@c.d", "Call \"Bo\"", Date{-5.5},
              Status::dismissed, Date{700000200.125}, std::string("promise-1")),
    };
    save(entries, dir.path());

    const fs::path file = dir / "work-ledger.json";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(modeOf(file), 0600u);
    const std::string raw = lumora::test::readText(file);
    // No title here contains a line break or a colon followed by a space, so finding either would
    // mean indented output.
    EXPECT_EQ(raw.find('\n'), std::string::npos);
    EXPECT_EQ(raw.find(": "), std::string::npos);

    const auto parsed = json::parse(raw);
    ASSERT_TRUE(parsed.is_array());
    ASSERT_EQ(parsed.size(), 2u);
    // An unset origin is left out of the object rather than written as null.
    EXPECT_FALSE(parsed[0].contains("revivedFrom"));
    EXPECT_EQ(parsed[1]["revivedFrom"], "promise-1");
    EXPECT_EQ(parsed[0]["anchorDate"].get<double>(), 700000000.25);
    EXPECT_EQ(parsed[0]["status"], "snoozed");
    EXPECT_EQ(parsed[1]["kind"], "promise");
    EXPECT_EQ(parsed[0]["titleKey"], "deck send");

    EXPECT_EQ(load(dir.path()), entries);
}

TEST(WorkLedgerFile, LoadRecomputesKeysAndIgnoresUnknownKeys) {
    TempDir dir;
    lumora::test::writeText(
        dir / "work-ledger.json",
        R"([{"id":"x","kind":"request","handleID":"h","title":"Book travel","titleKey":"stale",)"
        R"("anchorDate":5,"status":"open","statusAt":6,"extra":[1,2]}])");
    const auto entries = load(dir.path());
    ASSERT_EQ(entries.size(), 1u);
    // The stored key is ignored and rebuilt from the title, so entries saved with an outdated key
    // still match. The key must be present all the same, as the next test shows.
    EXPECT_EQ(entries[0].titleKey, "book trip");
    EXPECT_EQ(entries[0].anchorDate, Date{5});
    EXPECT_EQ(entries[0].revivedFrom, std::nullopt);
}

// Dropping just the bad element would let the next save erase it for good. The whole file is
// rejected instead, and its bytes are kept.
TEST(WorkLedgerFile, OneBadElementFailsTheFileWhichIsKeptAsideOnSave) {
    struct Case {
        const char *what;
        std::string bytes;
    };
    // A valid element: it shows that a good neighbour does not rescue a bad one, and without
    // brackets it serves as the case that is not an array.
    const std::string good =
        R"({"id":"x","kind":"reply","handleID":"h","title":"t","titleKey":"t","anchorDate":1,"status":"open","statusAt":2})";
    const Case cases[] = {
        {"status word outside the four",
         lumora::test::readText(lumora::test::fixturePath("work/ledger-bad-status.json"))},
        {"missing titleKey",
         R"([{"id":"x","kind":"reply","handleID":"h","title":"t","anchorDate":1,"status":"open","statusAt":2}])"},
        {"kind in capitals",
         "[" + good + "," +
             std::string(
                 R"({"id":"y","kind":"Reply","handleID":"h","title":"t","titleKey":"t","anchorDate":1,"status":"open","statusAt":2})") +
             "]"},
        {"date as text",
         R"([{"id":"x","kind":"reply","handleID":"h","title":"t","titleKey":"t","anchorDate":"1","status":"open","statusAt":2}])"},
        {"not an array", good},
        {"not JSON", "[{"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        const fs::path file = dir / "work-ledger.json";
        lumora::test::writeText(file, c.bytes);
        EXPECT_TRUE(load(dir.path()).empty()) << c.what;

        const std::vector<Entry> fresh{Entry("new", KivWorkQueue::Kind::reply, "h", "New", Date{1},
                                             Status::open, Date{2}, std::nullopt)};
        // The old file is still unreadable at this point, so the save must set it aside before
        // writing the new entries.
        save(fresh, dir.path());
        const auto aside = asideCopies(dir.path());
        ASSERT_EQ(aside.size(), 1u) << c.what;
        EXPECT_EQ(lumora::test::readText(aside[0]), c.bytes) << c.what;
        EXPECT_EQ(load(dir.path()), fresh) << c.what;

        // A readable ledger is simply replaced.
        save({}, dir.path());
        // The count stays at one because the file being replaced was readable this time.
        EXPECT_EQ(asideCopies(dir.path()).size(), 1u) << c.what;
        EXPECT_EQ(lumora::test::readText(file), "[]");
    }
}

TEST(WorkLedgerFile, MissingFileAndFailedWrites) {
    TempDir dir;
    EXPECT_TRUE(load(dir / "nowhere").empty());

    // Neither level exists yet, so the save has to create both.
    const fs::path nested = dir / "a" / "b";
    save({}, nested);
    EXPECT_TRUE(fs::exists(nested / "work-ledger.json"));
    EXPECT_EQ(modeOf(nested), 0700u);

    // A folder that cannot be made: the save gives up quietly.
    lumora::test::writeText(dir / "plain-file", "x");
    // The parent is a regular file, so no directory can be made below it. The failure must neither
    // throw nor touch that file.
    EXPECT_NO_THROW(save({}, dir / "plain-file" / "sub"));
    EXPECT_EQ(lumora::test::readText(dir / "plain-file"), "x");
}
