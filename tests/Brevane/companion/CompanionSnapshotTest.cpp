/*
 * Checks how a companion snapshot and the records inside it are read from JSON and written back.
 * The builders return valid JSON with optional parts left out, and each call gives a new value
 * that a test can extend or spoil without touching another. Tests then compare the decoded fields,
 * the JSON written again or the text of the decoding error. The failure table depends on that text
 * naming the path from the snapshot down to the offending key.
 */
#include "Brevane/companion/CompanionSnapshot.hpp"

#include <gtest/gtest.h>

using namespace brevane;
using json::Json;

namespace {

// The counts differ from one another, so two swapped fields would show up in a round trip. Their
// sum, 3 + 1 + 2 + 4 = 10, is what the laughter total is checked against.
const Json kLaughter = Json::parse(R"({"hahaCount":3,"capsHahaCount":1,"lolCount":2,"laughEmojiCount":4})");

// The histogram has three entries on purpose of brevity alone; its length is not checked on
// reading, and the snapshot round trip expects the same three back.
Json person() {
    Json out = Json::parse(R"({"id":"p1_ann","sentCount":10,"receivedCount":12,"firstInteraction":100,
        "lastInteraction":900,"myHourlyHistogram":[0,1,2],"balance":0.45})");
    out["myLaughter"] = kLaughter;
    return out;
}

// Three participants but one listed member: decoding does not compare the two, and an empty
// histogram is accepted as well.
Json group() {
    return Json::parse(R"({"id":"g1_team","participantCount":3,"totalMessages":40,"role":"The spark",
        "roleSummary":"Starts most threads","hourlyHistogram":[],"members":[
        {"id":"me","isMe":true,"count":20,"share":0.5,"laughs":2,"laughRate":0.1,"initiations":4}]})");
}

// The busiest day, peak hour and median reply time are optional and absent here; the full round
// trip adds them.
Json overview() {
    Json out = Json::parse(R"({"interval":{"start":0,"duration":86400},"peopleCount":1,"totalMessages":22,
        "sentCount":10,"receivedCount":12,"topPeople":[{"id":"p1_ann","rank":1,"count":22,"sent":10,"received":12}],
        "myHourlyHistogram":[1,2],"myTopEmojis":[]})");
    out["laughter"] = kLaughter;
    return out;
}

// The revision is in lower case, which lets a test see that decoding turns it into upper case.
// Groups, nudges and circle are absent, the state that the first test below reads as empty lists.
Json snapshot() {
    Json out = Json::parse(R"({"schemaVersion":1,"revision":"0b5e4f6a-1c2d-4e3f-8a9b-0c1d2e3f4a5b",
        "generatedAt":1000,"privacy":{"disclosureVersion":1,"changedAt":5,"consents":[]}})");
    out["overview"] = overview();
    out["people"] = Json::array({person()});
    return out;
}

// The decoding error's text, or "" when the value decoded.
template <class F> std::string decodeError(F &&decode) {
    try {
        decode();
    } catch (const json::DecodeError &error) {
        return error.what();
    }
    return "";
}

// Decoding starts at the snapshot, so the paths in the message start there too, as in
// overview.sentCount.
std::string snapshotError(const Json &value) {
    return decodeError([&] { CompanionSnapshot::fromJson(value); });
}

} // namespace

// A list key that is absent or null reads as an empty list and is then written as [], so writing
// does not reproduce such an input exactly. The optional keys checked last behave differently:
// absent on reading means absent on writing.
TEST(CompanionSnapshot, ListsThatMayBeMissingReadEmptyAndAreWrittenBack) {
    Json nulls = snapshot();
    for (const char *key : {"groups", "nudges", "circle"})
        nulls[key] = nullptr;
    for (const Json &value : {snapshot(), nulls}) {
        const CompanionSnapshot decoded = CompanionSnapshot::fromJson(value);
        EXPECT_TRUE(decoded.groups.empty() && decoded.nudges.empty() && decoded.circle.empty());
        const Json written = decoded.toJson();
        for (const char *key : {"groups", "nudges", "circle"})
            EXPECT_EQ(written.at(key), Json::array()) << key;
        for (const char *key :
             {"sourceResponderDeviceID", "sourceModifiedAt", "archetype", "corpus", "relayAccess"})
            EXPECT_FALSE(written.contains(key)) << key;
    }
}

// With the optional parts filled in, a field lost or renamed on either side breaks the final
// comparison with the input.
TEST(CompanionSnapshot, RoundTripsEveryRecordItHolds) {
    Json full = snapshot();
    full["sourceResponderDeviceID"] = "mac-1";
    full["sourceModifiedAt"] = 990;
    full["groups"] = Json::array({group()});
    full["nudges"] = Json::parse(R"([{"id":"1B5E4F6A-1C2D-4E3F-8A9B-0C1D2E3F4A5B","kind":"waiting",
        "personID":"p1_ann","summary":"Ann asked","suggestedQuestion":"What should I say?"}])");
    full["circle"] = Json::parse(R"([{"personID":"p1_ann","cadenceDays":7,"intent":"stayClose",
        "action":"check_in","nextCheckInAt":2000}])");
    full["archetype"] = Json::parse(R"({"title":"The Sprinter","description":"Fast","isAIEnhanced":false})");
    full["corpus"] = Json::parse(R"({"schemaVersion":1,"revision":"2B5E4F6A-1C2D-4E3F-8A9B-0C1D2E3F4A5B",
        "generatedAt":1,"chunkCount":1,"messageCount":3,"isTruncated":false})");
    full["relayAccess"] =
        Json::parse(R"({"baseURL":"https://relay.example","accessToken":"t","issuedAt":3})");
    full["overview"]["busiestDay"] = Json::parse(R"({"date":86400,"count":9})");
    full["overview"]["peakHour"] = 30; // out of range, carried as read
    // An integer in the JSON is read into a real field as 42.0. The comparison with the input
    // still holds because the JSON numbers compare by value.
    full["overview"]["myMedianReplySeconds"] = 42;
    const CompanionSnapshot decoded = CompanionSnapshot::fromJson(full);
    EXPECT_EQ(decoded.revision, "0B5E4F6A-1C2D-4E3F-8A9B-0C1D2E3F4A5B");
    EXPECT_EQ(decoded.overview.peakHour, 30);
    EXPECT_EQ(decoded.overview.myMedianReplySeconds, 42.0);
    const Json written = decoded.toJson();
    // Decoding what was written and writing it again must change nothing.
    EXPECT_EQ(CompanionSnapshot::fromJson(written).toJson(), written);
    // The revision is the one value whose spelling changes on the way through, from lower to upper
    // case. Taking over the decoded form lets everything else be compared exactly.
    full["revision"] = decoded.revision;
    EXPECT_EQ(written, full);
}

// Decoding does not reject version 2, so code that cares about the version has to look at the
// field after decoding.
TEST(CompanionSnapshot, SchemaVersionIsKeptAsRead) {
    Json value = snapshot();
    value["schemaVersion"] = 2;
    const CompanionSnapshot decoded = CompanionSnapshot::fromJson(value);
    EXPECT_EQ(decoded.schemaVersion, 2);
    EXPECT_EQ(decoded.toJson().at("schemaVersion"), 2);
}

// A path joins keys with dots and gives array positions in brackets, counted from zero. Each case
// spoils one place in an otherwise valid snapshot, so the reported path can only come from that
// place.
TEST(CompanionSnapshot, FailuresNameTheKeyPath) {
    struct Case {
        const char *name;
        std::function<void(Json &)> spoil;
        // This fragment is searched for within the message. The closing colon marks the end of the
        // path: "at people" alone would also be found in "at people[0].balance:".
        const char *path;
    };
    // Null for a required key gives the same message as a missing key. Numbers are not bent to
    // fit: 12.5 is refused as a count, and so is 18446744073709551615, which is above the largest
    // signed 64-bit value and would become -1 in a plain conversion.
    const std::vector<Case> cases{
        {"no people", [](Json &v) { v.erase("people"); }, "at people: missing key"},
        {"null overview", [](Json &v) { v["overview"] = nullptr; }, "at overview: missing key"},
        {"no top emojis", [](Json &v) { v["overview"].erase("myTopEmojis"); }, "at overview.myTopEmojis:"},
        {"summary without balance", [](Json &v) { v["people"][0].erase("balance"); },
         "at people[0].balance:"},
        {"fractional count", [](Json &v) { v["overview"]["topPeople"][0]["count"] = 12.5; },
         "at overview.topPeople[0].count:"},
        {"count beyond 64 bits", [](Json &v) { v["overview"]["sentCount"] = 18446744073709551615ULL; },
         "at overview.sentCount:"},
        {"revision not a UUID", [](Json &v) { v["revision"] = "rev-1"; }, "at revision:"},
        {"date as text", [](Json &v) { v["generatedAt"] = "yesterday"; }, "at generatedAt:"},
        {"unknown consent word",
         [](Json &v) {
             v["privacy"]["consents"] =
                 Json::parse(R"([{"scope":"Remote_Control","state":"granted","changedAt":1}])");
         },
         "at privacy.consents[0].scope:"},
        {"nudge of unknown kind",
         [](Json &v) {
             // The other nudge fields are well formed, which leaves the kind word as the only
             // cause of failure.
             v["nudges"] = Json::parse(R"([{"id":"1b5e4f6a-1c2d-4e3f-8a9b-0c1d2e3f4a5b","kind":"warmthDip",
                 "personID":"p","summary":"s","suggestedQuestion":"q"}])");
         },
         "at nudges[0].kind:"},
        {"member isMe as text",
         [](Json &v) {
             // The base snapshot has no groups, so one is added before its member is spoiled. The
             // path then runs through two arrays.
             v["groups"] = Json::array({group()});
             v["groups"][0]["members"][0]["isMe"] = "true";
         },
         "at groups[0].members[0].isMe:"},
    };
    for (const Case &c : cases) {
        Json value = snapshot();
        c.spoil(value);
        const std::string error = snapshotError(value);
        EXPECT_NE(error.find(c.path), std::string::npos) << c.name << ": " << error;
    }
}

// For commonLanguage, absent and empty are two different values: the empty list is kept, written
// back as [] and makes the summary unequal to the bare one. The group, nudge and circle lists of a
// snapshot make no such distinction.
TEST(CompanionSummaries, RequiredAndOptionalKeysOfAPersonSummary) {
    const CompanionPersonSummary bare = CompanionPersonSummary::fromJson(person());
    EXPECT_FALSE(bare.commonLanguage || bare.monthlyTrend || bare.headline || bare.rank);
    const Json bareJson = bare.toJson();
    EXPECT_FALSE(bareJson.contains("commonLanguage") || bareJson.contains("monthlyTrend"));

    Json empty = person();
    empty["commonLanguage"] = Json::array();
    const CompanionPersonSummary withEmpty = CompanionPersonSummary::fromJson(empty);
    // An ASSERT stops the test here, since the next line dereferences the optional.
    ASSERT_TRUE(withEmpty.commonLanguage);
    EXPECT_TRUE(withEmpty.commonLanguage->empty());
    EXPECT_EQ(withEmpty.toJson().at("commonLanguage"), Json::array());
    EXPECT_NE(withEmpty, bare);

    for (const char *key : {"balance", "myLaughter", "myHourlyHistogram", "firstInteraction"}) {
        // Starting from a complete person each time ties the failure to the one key removed.
        Json value = person();
        value.erase(key);
        EXPECT_NE(decodeError([&] { CompanionPersonSummary::fromJson(value); }), "") << key;
    }
}

// The last interaction and the rank may be missing, while role, role summary and members may not.
TEST(CompanionSummaries, GroupSummaryKeys) {
    const CompanionGroupSummary decoded = CompanionGroupSummary::fromJson(group());
    EXPECT_FALSE(decoded.lastInteraction || decoded.myRank);
    EXPECT_EQ(CompanionGroupSummary::fromJson(decoded.toJson()), decoded);
    for (const char *key : {"role", "roleSummary", "members"}) {
        Json value = group();
        value.erase(key);
        EXPECT_NE(decodeError([&] { CompanionGroupSummary::fromJson(value); }), "") << key;
    }
}

// The total is computed from the four counts. Equality with the input shows that it is not added
// to the JSON as a fifth key.
TEST(CompanionSummaries, LaughterTotalIsNotWritten) {
    const CompanionLaughterSummary laughter = CompanionLaughterSummary::fromJson(kLaughter);
    EXPECT_EQ(laughter.total(), 10);
    EXPECT_EQ(laughter.toJson(), kLaughter);
}

// A whole number such as 1 is accepted where a real is expected, whereas a count refuses 12.5.
TEST(CompanionSummaries, TrendPointReadsIntegersAsReals) {
    const CompanionTrendPoint point =
        CompanionTrendPoint::fromJson(Json::parse(R"({"month":0,"count":4,"myShare":1})"));
    EXPECT_EQ(point.myShare, 1.0);
    EXPECT_FALSE(point.warmth);
}

// Kind words must match letter for letter, so a change of case, the camel-case spelling and an
// empty word all fail. The suggested question may be empty text, but its key must be present.
TEST(CompanionNudge, KindWordsAreExact) {
    Json nudge = Json::parse(R"({"id":"1b5e4f6a-1c2d-4e3f-8a9b-0c1d2e3f4a5b","kind":"warmth_dip",
        "personID":"p1_ann","summary":"Cooler lately","suggestedQuestion":""})");
    const CompanionNudge decoded = CompanionNudge::fromJson(nudge);
    EXPECT_EQ(decoded.kind, CompanionNudge::Kind::warmthDip);
    EXPECT_EQ(decoded.toJson().at("kind"), "warmth_dip");
    for (const char *kind : {"warmthDip", "Warmth_dip", "", "WAITING"}) {
        nudge["kind"] = kind;
        EXPECT_NE(decodeError([&] { CompanionNudge::fromJson(nudge); }), "") << kind;
    }
    // A valid kind is put back first; otherwise the bad word left by the loop would cause the
    // failure instead of the missing question.
    nudge["kind"] = "neglected";
    nudge.erase("suggestedQuestion");
    EXPECT_NE(decodeError([&] { CompanionNudge::fromJson(nudge); }), "");
}

// The flag must be a JSON boolean: the number 1 is not taken as true, and a missing key is not
// taken as false.
TEST(CompanionNudge, ArchetypeNeedsABooleanFlag) {
    Json archetype = Json::parse(R"({"title":"The Sprinter","description":"Fast","isAIEnhanced":true})");
    EXPECT_EQ(CompanionArchetype::fromJson(archetype), (CompanionArchetype{"The Sprinter", "Fast", true}));
    archetype["isAIEnhanced"] = 1;
    EXPECT_NE(decodeError([&] { CompanionArchetype::fromJson(archetype); }), "");
    archetype.erase("isAIEnhanced");
    EXPECT_NE(decodeError([&] { CompanionArchetype::fromJson(archetype); }), "");
}
