/*
 * Covers the circle preferences that a user state holds: when one is valid, which of two for the
 * same person wins, and how a state is built, merged and decoded. The constructor and merging
 * reduce the list to one valid preference per person, ordered by person id. Decoding does not, so
 * a decoded circle has to go through the constructor before that rule holds. The builders give
 * valid records, and the tests change the time, change id or cadence to decide a contest.
 */
#include "Brevane/companion/CompanionUserState.hpp"

#include <gtest/gtest.h>

#include "Brevane/foundation/Hash.hpp"

using namespace brevane;
using json::Json;
using Operation = CompanionCircleOperation;

namespace {

// Nine and ten hours in seconds, 9 * 3600 and 10 * 3600, used as the earlier and the later time.
constexpr double kNine = 32400;
constexpr double kTen = 36000;
// This id and the next differ in their first digit, 0 against f, which settles a tie in time.
// Their letters are in different cases, so the tests also show that case plays no part.
const std::string kLowChange = "0B5E4F6A-1C2D-4E3F-8A9B-0C1D2E3F4A5B";
const std::string kHighChange = "fb5e4f6a-1c2d-4e3f-8a9b-0c1d2e3f4a5b";

CompanionCirclePreference upsert(std::string person, double at, std::string change = kLowChange,
                                 std::int64_t cadence = 14, std::string intent = "reconnect") {
    return {std::move(person), Operation::upsert, cadence, std::move(intent), Date{at}, std::move(change)};
}

// A removal has neither cadence nor intent; one that carries a cadence is invalid.
CompanionCirclePreference removal(std::string person, double at) {
    return {std::move(person), Operation::remove, std::nullopt, std::nullopt, Date{at}, kLowChange};
}

// Version 7 is an arbitrary marker: the constructor keeps it, while merging writes version 1.
CompanionUserState state(const std::vector<CompanionCirclePreference> &circle) {
    return {7, kLowChange, Date{0}, circle};
}

bool userStateDecodes(const std::function<void()> &decode) {
    try {
        decode();
        return true;
    } catch (const json::DecodeError &) {
        return false;
    }
}

} // namespace

// An upsert needs an accepted cadence and intent, and the person id must start with p1_ in lower
// case. The prefix counts towards the limit of 128 characters: 3 + 125 is accepted and 3 + 126 is
// not.
TEST(CompanionCirclePreference, Validity) {
    struct Case {
        const char *name;
        CompanionCirclePreference preference;
        bool valid;
    };
    const std::vector<Case> cases{
        {"upsert", upsert("p1_a", 0), true},
        {"cadence 10", upsert("p1_a", 0, kLowChange, 10), false},
        {"intent capitalised", upsert("p1_a", 0, kLowChange, 14, "Reconnect"), false},
        {"no intent", {"p1_a", Operation::upsert, 14, std::nullopt, Date{0}, kLowChange}, false},
        {"remove", removal("p1_a", 0), true},
        {"remove with a cadence", {"p1_a", Operation::remove, 7, std::nullopt, Date{0}, kLowChange}, false},
        {"128 characters", upsert("p1_" + std::string(125, 'x'), 0), true},
        {"129 characters", upsert("p1_" + std::string(126, 'x'), 0), false},
        {"no prefix", upsert("p2_a", 0), false},
        {"prefix in capitals", upsert("P1_a", 0), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.preference.isValid(), c.valid) << c.name;
}

TEST(CompanionCirclePreference, Precedence) {
    // The earlier record has the higher change id, so the two criteria disagree and the test shows
    // that time is compared first.
    const auto early = upsert("p1_a", kNine, kHighChange);
    const auto late = upsert("p1_a", kTen, kLowChange);
    EXPECT_TRUE(late.supersedes(early));
    EXPECT_FALSE(early.supersedes(late));
    // Same instant: the greater lower-cased change id, whatever its written case.
    const auto high = upsert("p1_a", kTen, kHighChange);
    EXPECT_TRUE(high.supersedes(late));
    EXPECT_FALSE(late.supersedes(high));
    // Precedence is strict, so a record does not supersede itself. On a complete tie the
    // constructor therefore keeps the record it met first.
    EXPECT_FALSE(late.supersedes(late));
}

TEST(CompanionCircleRecords, JsonForms) {
    const CompanionCirclePerson bare{
        "p1_a", std::nullopt, 7, "stayClose", CompanionCirclePerson::Action::checkIn, std::nullopt, Date{5}};
    const Json written = bare.toJson();
    EXPECT_FALSE(written.contains("displayName") || written.contains("daysSinceContact"));
    EXPECT_EQ(written["action"], "check_in");
    EXPECT_EQ(CompanionCirclePerson::fromJson(written), bare);
    Json camel = written;
    camel["action"] = "checkIn";
    EXPECT_FALSE(userStateDecodes([&] { CompanionCirclePerson::fromJson(camel); }));

    // With no cadence or intent, only the operation and the person id are written.
    const CompanionCircleUpdate remove{"p1_a", Operation::remove, std::nullopt, std::nullopt};
    EXPECT_EQ(json::compact(remove.toJson()), R"({"operation":"remove","personID":"p1_a"})");
    EXPECT_FALSE(userStateDecodes(
        [] { CompanionCircleUpdate::fromJson(Json::parse(R"({"personID":"p","operation":"Remove"})")); }));

    const CompanionCirclePreference preference = upsert("p1_a", kTen, kHighChange);
    const CompanionCirclePreference decoded = CompanionCirclePreference::fromJson(preference.toJson());
    // Decoding turns the change id into upper case. The next check makes sure that this does not
    // alter the outcome of a tie.
    EXPECT_EQ(decoded.changeID, "FB5E4F6A-1C2D-4E3F-8A9B-0C1D2E3F4A5B");
    EXPECT_TRUE(decoded.supersedes(upsert("p1_a", kTen, kLowChange)));
}

// Contests are given in both orders, because the result must not depend on the order of the input
// list.
TEST(CompanionUserState, ConstructorKeepsOneValidPreferencePerPersonSorted) {
    const auto nine = upsert("p1_a", kNine);
    const auto ten = upsert("p1_a", kTen);
    EXPECT_EQ(state({nine, ten}).circle, std::vector{ten});
    EXPECT_EQ(state({ten, nine}).circle, std::vector{ten});

    const auto low = upsert("p1_a", kTen, kLowChange, 7);
    const auto high = upsert("p1_a", kTen, kHighChange, 30);
    EXPECT_EQ(state({low, high}).circle, std::vector{high});
    EXPECT_EQ(state({high, low}).circle, std::vector{high});
    // Same time and same change id as low, so neither supersedes the other and the first in the
    // list stays, with cadence 7 and not 90.
    const auto twin = upsert("p1_a", kTen, kLowChange, 90);
    EXPECT_EQ(state({low, twin}).circle, std::vector{low});

    // Each entry breaks a different rule: prefix, length, cadence, and a removal that carries a
    // cadence.
    const std::vector<CompanionCirclePreference> dropped{
        upsert("x_a", 0),
        upsert("p1_" + std::string(126, 'x'), 0),
        upsert("p1_c", 0, kLowChange, 10),
        {"p1_d", Operation::remove, 7, std::nullopt, Date{0}, kLowChange}};
    EXPECT_TRUE(state(dropped).circle.empty());

    // A removal is a record like the others and keeps its place in the sorted list, hence three
    // entries.
    const CompanionUserState sorted = state({upsert("p1_b", 0), upsert("p1_a", 0), removal("p1_c", 0)});
    ASSERT_EQ(sorted.circle.size(), 3U);
    EXPECT_EQ(sorted.circle[0].personID, "p1_a");
    EXPECT_EQ(sorted.circle[1].personID, "p1_b");
    EXPECT_EQ(sorted.schemaVersion, 7); // stored unchanged
}

// Merging gives a new revision even when the incoming preference loses or is invalid, so a changed
// revision does not prove a changed circle.
TEST(CompanionUserState, MergeAlwaysMakesANewVersion) {
    const CompanionUserState held = state({upsert("p1_a", kTen), upsert("p1_b", kTen)});
    struct Case {
        const char *name;
        CompanionCirclePreference incoming;
        double now;
        std::optional<CompanionCirclePreference> entry; // p1_a afterwards
        double updatedAt;
    };
    // The update time is the later of now and the incoming time. The older record at 32400 gives
    // way to now, 36060, while one at 36005 beats a now of 36000, even when that record is invalid
    // and dropped.
    const std::vector<Case> cases{
        {"older loses", upsert("p1_a", kNine, kLowChange, 30), kTen + 60, upsert("p1_a", kTen), kTen + 60},
        {"newer wins", upsert("p1_a", kTen + 5, kLowChange, 30), kTen,
         upsert("p1_a", kTen + 5, kLowChange, 30), kTen + 5},
        {"remove wins", removal("p1_a", kTen + 5), kTen, removal("p1_a", kTen + 5), kTen + 5},
        {"invalid keeps held", upsert("p1_a", kTen + 5, kLowChange, 10), kTen, upsert("p1_a", kTen),
         kTen + 5},
    };
    for (const Case &c : cases) {
        const CompanionUserState merged = held.merging(c.incoming, Date{c.now});
        EXPECT_EQ(merged.schemaVersion, 1) << c.name;
        EXPECT_NE(merged.revision, held.revision) << c.name;
        EXPECT_TRUE(isUUID(merged.revision)) << c.name;
        EXPECT_EQ(merged.updatedAt, Date{c.updatedAt}) << c.name;
        // The entry for p1_a is replaced in place of a second one being added, and p1_b is
        // untouched. The ASSERT guards the indexing below.
        ASSERT_EQ(merged.circle.size(), 2U) << c.name;
        EXPECT_EQ(merged.circle[0], *c.entry) << c.name;
        EXPECT_EQ(merged.circle[1].personID, "p1_b") << c.name;
    }
    // The removal stays in the circle as a record with a time. An upsert from 36001 is older than
    // the removal at 36005 and so cannot bring the person back.
    const CompanionUserState removed = held.merging(removal("p1_a", kTen + 5), Date{kTen});
    EXPECT_EQ(removed.merging(upsert("p1_a", kTen + 1), Date{kTen}).circle[0].operation, Operation::remove);
    EXPECT_TRUE(state({}).merging(upsert("p1_a", kTen, kLowChange, 10), Date{0}).circle.empty());
}

TEST(CompanionUserState, DecodedCircleIsKeptAsRead) {
    // The circle is assigned directly, which bypasses the constructor and lets the list hold a
    // duplicate person and an invalid id. Decoding keeps the three entries; the constructor then
    // leaves one, the later record for p1_b.
    CompanionUserState raw;
    raw.revision = kLowChange;
    raw.circle = {upsert("p1_b", kNine), upsert("p1_b", kTen), upsert("bad", 0)};
    const CompanionUserState decoded = CompanionUserState::fromJson(raw.toJson());
    EXPECT_EQ(decoded, raw);
    EXPECT_EQ(
        CompanionUserState(decoded.schemaVersion, decoded.revision, decoded.updatedAt, decoded.circle).circle,
        std::vector{upsert("p1_b", kTen)});
}
