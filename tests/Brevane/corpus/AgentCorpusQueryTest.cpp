// The agent's corpus query records: decoding defaults and failures, fixed encode order.
#include "Brevane/corpus/AgentCorpusQuery.hpp"
#include "Brevane/foundation/Json.hpp"

#include <gtest/gtest.h>

using brevane::AgentCorpusMessageRow;
using brevane::AgentCorpusQuery;
using brevane::AgentCorpusQueryPage;
using Q = AgentCorpusQuery;

namespace {
// Parses and decodes in one step. The texts in RejectsWrongShapes are all valid JSON, so a throw
// there comes from the record's decoding and not from the parser.
Q decode(const char *text) { return Q::decode(brevane::json::parse(text)); }
} // namespace

TEST(AgentCorpusQueryRecord, DefaultsForAbsentAndNullKeys) {
    // Filled by position: entity, text, person ids, after, before, direction, match, sort, limit,
    // cursor. Neighbours such as after and before share a type, so swapping those fields in the
    // record would still compile here.
    const Q expected{Q::Entity::people, std::nullopt,    {}, std::nullopt, std::nullopt, Q::Direction::either,
                     Q::Match::all,     Q::Sort::newest, 30, std::nullopt};
    EXPECT_EQ(decode(R"({"entity":"people"})"), expected);
    // An explicit null counts as an absent key, and unknown keys are skipped.
    EXPECT_EQ(
        decode(
            R"({"entity":"people","text":null,"person_ids":null,"direction":null,"match":null,"sort":null,)"
            R"("limit":null,"cursor":null,"after":null,"before":null,"extra":"ignored"})"),
        expected);
    // The record's own field name is not its key.
    EXPECT_TRUE(decode(R"({"entity":"messages","personIDs":["P1"]})").personIDs.empty());
    // Each value differs from its default, so a key that decoding dropped would show up as a
    // mismatch. The two bounds stay text as given, whether a bare day or a full timestamp.
    const auto full =
        decode(R"({"entity":"messages","text":"lunch","person_ids":["P1","P2"],"after":"2024-01-01",)"
               R"("before":"2024-02-01T00:00:00Z","direction":"outgoing","match":"any",)"
               R"("sort":"oldest","limit":500,"cursor":"30"})");
    EXPECT_EQ(full, (Q{Q::Entity::messages,
                       "lunch",
                       {"P1", "P2"},
                       "2024-01-01",
                       "2024-02-01T00:00:00Z",
                       Q::Direction::outgoing,
                       Q::Match::any,
                       Q::Sort::oldest,
                       500,
                       "30"}));
    // Decoding does not clamp: zero, negative and large limits come through as sent, so code that
    // uses the limit cannot rely on a range.
    EXPECT_EQ(decode(R"({"entity":"messages","limit":0})").limit, 0);
    EXPECT_EQ(decode(R"({"entity":"messages","limit":-4})").limit, -4);
}

TEST(AgentCorpusQueryRecord, RejectsWrongShapes) {
    // Entity has no default, so absent or null fails. Enum words must match exactly, including
    // case and spaces, and nothing is coerced: "5" is no limit and "P1" is no list.
    for (const char *text :
         {R"({})", R"({"entity":null})", R"({"entity":"People"})", R"({"entity":" people"})",
          R"({"entity":"messages","direction":"Either"})", R"({"entity":"messages","match":"some"})",
          R"({"entity":"messages","sort":"newest "})", R"({"entity":"messages","limit":"5"})",
          R"({"entity":"messages","limit":5.5})", R"({"entity":"messages","text":3})",
          R"({"entity":"messages","person_ids":"P1"})", R"({"entity":"messages","person_ids":[1]})", R"([])"})
        EXPECT_THROW(decode(text), brevane::json::DecodeError) << text;
}

TEST(AgentCorpusQueryRecord, EncodesInFixedOrderAndRoundTrips) {
    const Q bare{Q::Entity::people, std::nullopt,    {}, std::nullopt, std::nullopt, Q::Direction::either,
                 Q::Match::all,     Q::Sort::newest, 30, std::nullopt};
    // Comparing the dumped text pins the key order too. Absent optionals are left out, but
    // defaults and the empty person list are written.
    EXPECT_EQ(
        bare.encode().dump(),
        R"({"entity":"people","direction":"either","match":"all","sort":"newest","limit":30,"person_ids":[]})");
    const Q full{Q::Entity::messages,    "x",           {"P"},           "a", "b",
                 Q::Direction::incoming, Q::Match::any, Q::Sort::oldest, 5,   "10"};
    // The person list comes last in the output although it is the record's third field.
    EXPECT_EQ(
        full.encode().dump(),
        R"({"entity":"messages","text":"x","after":"a","before":"b","direction":"incoming","match":"any",)"
        R"("sort":"oldest","limit":5,"cursor":"10","person_ids":["P"]})");
    for (const Q &q : {bare, full})
        EXPECT_EQ(Q::decode(brevane::json::parse(q.encode().dump())), q);
}

TEST(AgentCorpusQueryRecord, PagesEncodeWithoutAbsentOptionalsAndRoundTrip) {
    AgentCorpusMessageRow row{"message:imessage:G1",
                              7,
                              "direct",
                              std::nullopt,
                              {"P1"},
                              {"Ann"},
                              "Ann",
                              "incoming",
                              brevane::Date::fromUnixSeconds(1714555800),
                              "hi"};
    AgentCorpusQueryPage page{{}, {row}, std::nullopt};
    // An ordered_json keeps insertion order where plain json would sort the keys, so the text
    // below can be compared literally.
    nlohmann::ordered_json encoded = page;
    EXPECT_EQ(encoded.dump(),
              R"({"people":[],"messages":[{"evidenceID":"message:imessage:G1","conversationID":7,)"
              R"("conversationKind":"direct","personIDs":["P1"],"personNames":["Ann"],"sender":"Ann",)"
              R"("direction":"incoming","sentAt":"2024-05-01T09:30:00Z","text":"hi"}]})");
    EXPECT_EQ(brevane::json::parse(encoded.dump()).get<AgentCorpusQueryPage>(), page);

    AgentCorpusMessageRow later = row;
    // Differs from the first row in its time alone, so the swapped pages below are unequal only if
    // equality respects row order.
    later.sentAt = later.sentAt.adding(1);
    EXPECT_NE(later, row);
    AgentCorpusQueryPage two{{}, {row, later}, "2"};
    AgentCorpusQueryPage swapped{{}, {later, row}, "2"};
    EXPECT_NE(two, swapped);
    // Both lists are present, so the failure comes from the incomplete row inside.
    EXPECT_THROW(
        brevane::json::parse(R"({"people":[],"messages":[{"evidenceID":"x"}]})").get<AgentCorpusQueryPage>(),
        brevane::json::DecodeError);
}
