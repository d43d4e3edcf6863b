/*
 * Pins how the coach's memory list is numbered, edited, capped, migrated from plain text and
 * turned into prompt text. The tests follow one loop: numbered shows entries with one-based
 * numbers, a model answer goes through parseOps, and apply carries out the resulting ops against
 * those same numbers. Prompt and render expectations are exact strings, so a change of wording or
 * spacing in CoachMemory has to be made here too. Entries get fresh ids, which is why results are
 * mostly compared by their texts.
 */
#include "Brevane/companion/CoachMemory.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "Brevane/foundation/Hash.hpp"
#include "tests/support/TestSupport.hpp"

using namespace brevane;
using Kind = MemoryEntry::Kind;

namespace {

// Makes a new id on each call, so two entries built from equal arguments still differ.
MemoryEntry entry(Kind kind, std::string text, bool done = false, double date = 0) {
    return {makeUUID(), kind, std::move(text), Date{date}, done};
}

std::vector<std::string> texts(const std::vector<MemoryEntry> &entries) {
    std::vector<std::string> out;
    for (const MemoryEntry &e : entries)
        out.push_back(e.text);
    return out;
}

// Takes the kind as a plain word, as a model would send it, so a test can also pass one that apply
// refuses.
CoachMemory::Op add(std::string kind, std::string text) {
    return {"add", std::move(kind), std::move(text), {}};
}
CoachMemory::Op refOp(std::string op, std::int64_t ref) { return {std::move(op), {}, {}, ref}; }

} // namespace

TEST(CoachMemory, NumberedListsKindsAndOpenState) {
    EXPECT_EQ(CoachMemory::numbered({}), "(none yet)");
    // The fact is marked done yet prints no mark: only goals and commitments show [open] or
    // [done].
    const std::vector<MemoryEntry> entries{
        entry(Kind::fact, "Sam is my sister", true), entry(Kind::goal, "Reply faster to work texts"),
        entry(Kind::commitment, "Call Mom", true), entry(Kind::session, "Worked on tone")};
    EXPECT_EQ(CoachMemory::numbered(entries), "1. [fact] Sam is my sister\n"
                                              "2. [goal] [open] Reply faster to work texts\n"
                                              "3. [commitment] [done] Call Mom\n"
                                              "4. [session] Worked on tone");
}

TEST(CoachMemory, ParseOpsReadsTheOuterObjectOrNothing) {
    // The JSON sits inside chat and a code fence, so the parser has to cut from the first brace to
    // the last. The null kind must read the same as a missing one.
    const std::string answer =
        "Here you go:\n```json\n{\"ops\":[{\"op\":\"add\",\"kind\":\"goal\",\"text\":\"x\"},"
        "{\"op\":\"resolve\",\"ref\":3,\"kind\":null}]}\n```";
    EXPECT_EQ(CoachMemory::parseOps(answer),
              (std::vector<CoachMemory::Op>{add("goal", "x"), refOp("resolve", 3)}));
    // Parsing is all or nothing. In the case with the stray 5 the first op is well formed, but the
    // list still comes back empty, so a half-read answer can't change the memory.
    for (const char *bad : {
             "no braces at all",
             "} backwards {",
             "{\"ops\":[{\"op\":\"resolve\",\"ref\":\"3\"}]}", // quoted ref
             "{\"ops\":[{\"kind\":\"fact\",\"text\":\"x\"}]}", // no op
             "{\"ops\":[{\"op\":\"add\"}, 5]}",
             "{\"operations\":[]}",
             "{\"ops\":[{\"op\":\"add\",}]}",
         })
        EXPECT_TRUE(CoachMemory::parseOps(bad).empty()) << bad;
}

TEST(CoachMemory, ApplyAddsTrimmedTextsOnce) {
    // Six ops leave one entry. The second equals the first once trimmed, the session kind isn't
    // open to ops, the fourth has no kind, the fifth is blank after trimming, and "Goal" fails
    // because kind words are case-sensitive.
    const auto added = CoachMemory::apply({add("fact", "  Sam is my sister \n"),
                                           add("fact", "Sam is my sister"),
                                           add("session", "a note"),
                                           {"add", std::nullopt, std::string("x"), {}},
                                           add("goal", "  \n "),
                                           add("Goal", "capital kind")},
                                          {}, Date{42});
    ASSERT_EQ(added.size(), 1U);
    EXPECT_EQ(added[0].text, "Sam is my sister");
    EXPECT_EQ(added[0].kind, Kind::fact);
    // The date comes from the argument to apply; an op has no date of its own.
    EXPECT_EQ(added[0].date, Date{42});
    EXPECT_FALSE(added[0].done);
    EXPECT_TRUE(isUUID(added[0].id));
}

TEST(CoachMemory, RefsPointIntoTheListAsNumbered) {
    std::vector<MemoryEntry> five;
    for (int i = 1; i <= 5; ++i)
        five.push_back(entry(Kind::goal, "goal " + std::to_string(i)));

    // The add lands at position 6, but ref 5 still means the fifth listed entry.
    EXPECT_EQ(texts(CoachMemory::apply({add("fact", "new"), refOp("remove", 5)}, five, Date{})),
              (std::vector<std::string>{"goal 1", "goal 2", "goal 3", "goal 4", "new"}));

    // Valid refs here are 1 to 5. Zero, a negative number and one past the end are ignored, and
    // the comparison covers whole entries, so a stray done flag would show.
    for (std::int64_t ref : {0, -1, 6})
        EXPECT_EQ(CoachMemory::apply({refOp("resolve", ref), refOp("remove", ref)}, five, Date{}), five)
            << ref;

    const auto resolved = CoachMemory::apply({refOp("resolve", 2)}, five, Date{});
    EXPECT_TRUE(resolved[1].done);
    // Both refs mean "goal 2": resolving doesn't move the entry, and the removal then takes it
    // out. The unknown op "rename" is skipped without spoiling the others.
    const auto both =
        CoachMemory::apply({refOp("resolve", 2), refOp("remove", 2), {"rename", {}, {}, 1}}, five, Date{});
    EXPECT_EQ(texts(both), (std::vector<std::string>{"goal 1", "goal 3", "goal 4", "goal 5"}));
}

// Sessions have their own cap of 8, and the other kinds share a cap of 40. What goes first over
// the shared cap is a done entry, then a fact, then the oldest of what is left.
TEST(CoachMemory, TrimmedHoldsTheCaps) {
    std::vector<MemoryEntry> sessions;
    for (int i = 0; i < 10; ++i)
        sessions.push_back(entry(Kind::session, "s" + std::to_string(i)));
    // Ten sessions are two over the cap, so the oldest, s0 and s1, go and the order of the rest
    // stays.
    EXPECT_EQ(texts(CoachMemory::trimmed(sessions)),
              (std::vector<std::string>{"s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9"}));

    std::vector<MemoryEntry> withDone;
    // 41 facts are one too many. The done one, f6, goes although f0 is older, so index 6 now holds
    // f7.
    for (int i = 0; i < 41; ++i)
        withDone.push_back(entry(Kind::fact, "f" + std::to_string(i), i == 6));
    const auto keptFacts = CoachMemory::trimmed(withDone);
    ASSERT_EQ(keptFacts.size(), 40U);
    EXPECT_EQ(keptFacts[6].text, "f7");
    EXPECT_EQ(keptFacts[0].text, "f0");

    // All 41 are open goals or commitments, so neither preference applies and the front entry, c0,
    // is dropped.
    std::vector<MemoryEntry> open;
    open.push_back(entry(Kind::commitment, "c0"));
    for (int i = 1; i < 41; ++i)
        open.push_back(entry(i % 2 ? Kind::goal : Kind::commitment, "o" + std::to_string(i)));
    const auto keptOpen = CoachMemory::trimmed(open);
    ASSERT_EQ(keptOpen.size(), 40U);
    EXPECT_EQ(keptOpen[0].text, "o1");

    // Without a done entry a fact goes before anything else.
    std::vector<MemoryEntry> mixed = open;
    // Takes the place of o40, which keeps the count at 41. The fact is the newest entry and still
    // the one to go, leaving c0 in front and o39 at the back.
    mixed.back() = entry(Kind::fact, "the fact");
    const auto keptMixed = CoachMemory::trimmed(mixed);
    EXPECT_EQ(keptMixed.front().text, "c0");
    EXPECT_EQ(keptMixed.back().text, "o39");
}

TEST(CoachMemory, MigrateCleansLinesIntoFacts) {
    // Leading dashes, bullets and white space are stripped. The last line holds nothing else, so
    // it yields no entry, just like the blank ones.
    const auto facts =
        CoachMemory::migrate("- likes coffee\n• hates mornings\n\n   \n\t-  •  -\r\n", Date{9});
    EXPECT_EQ(texts(facts), (std::vector<std::string>{"likes coffee", "hates mornings"}));
    EXPECT_EQ(facts[0].kind, Kind::fact);
    EXPECT_EQ(facts[1].date, Date{9});

    std::string twelve;
    // U+2028, the Unicode line separator, has to split lines as a newline does. Of the twelve
    // lines the first ten are kept.
    for (int i = 1; i <= 12; ++i)
        twelve += "line " + std::to_string(i) + "\u2028";
    const auto capped = CoachMemory::migrate(twelve, Date{});
    ASSERT_EQ(capped.size(), 10U);
    EXPECT_EQ(capped.back().text, "line 10");
    EXPECT_TRUE(CoachMemory::migrate(" \n \n", Date{}).empty());
}

TEST(CoachMemory, RenderShowsOpenWorkAndTheLastSessions) {
    // Both overrides last until the test ends, so the expected day and month name don't depend on
    // the machine's settings.
    lumora::test::ScopedTimeZone zone("America/New_York");
    lumora::test::ScopedLocale locale("en_US");
    const Calendar calendar;
    // 2024-03-05 03:00 UTC is still March 4 in New York.
    const double march5 = dates::parseIso8601("2024-03-05T03:00:00Z")->seconds;
    // With nothing but finished goals and commitments the result is an empty string, without any
    // heading, the same as for an empty list.
    std::vector<MemoryEntry> entries{entry(Kind::goal, "done goal", true),
                                     entry(Kind::commitment, "done c", true)};
    EXPECT_EQ(CoachMemory::render(entries, calendar), "");
    EXPECT_EQ(CoachMemory::render({}, calendar), "");

    // A done fact is still rendered; the flag hides only goals and commitments.
    entries.push_back(entry(Kind::fact, "resolved fact", true, march5));
    entries.push_back(entry(Kind::commitment, "Call Mom", false, march5));
    // Nine sessions are one more than render shows, so s0 is missing from the text below.
    for (int i = 0; i < 9; ++i)
        entries.push_back(entry(Kind::session, "s" + std::to_string(i), false, march5));
    const std::string rendered = CoachMemory::render(entries, calendar);
    EXPECT_EQ(rendered, "Things I've learned:\n"
                        "- (Mar 4) \u201Cresolved fact\u201D\n"
                        "Commitments I made (check in on these):\n"
                        "- (Mar 4) \u201CCall Mom\u201D\n"
                        "Past sessions:\n"
                        "- (Mar 4) \u201Cs1\u201D\n- (Mar 4) \u201Cs2\u201D\n- (Mar 4) \u201Cs3\u201D\n- "
                        "(Mar 4) \u201Cs4\u201D\n"
                        "- (Mar 4) \u201Cs5\u201D\n- (Mar 4) \u201Cs6\u201D\n- (Mar 4) \u201Cs7\u201D\n- "
                        "(Mar 4) \u201Cs8\u201D");
    // Covers the en_US override while it lives. The calendar object is the one built earlier, so
    // the month name has to follow the locale in force at the call.
    lumora::test::ScopedLocale german("de_DE");
    // The pattern stays fixed; only the month's name follows the locale.
    EXPECT_NE(CoachMemory::render(entries, calendar).find("- (März 4) \u201CCall Mom\u201D"),
              std::string::npos);
}

TEST(CoachMemory, ExtractionPromptMatchesTheGoldenText) {
    const std::vector<MemoryEntry> memory{entry(Kind::fact, "Sam is my sister"),
                                          entry(Kind::goal, "Reply faster to work texts"),
                                          entry(Kind::commitment, "Call Mom on Sunday", true),
                                          entry(Kind::session, "Worked on saying no to extra shifts")};
    // The fixture holds the complete prompt, so any edit to the prompt's wording needs the same
    // edit there.
    EXPECT_EQ(CoachMemory::extractionPrompt(memory, "Me: should I text Sam?\nCoach: Ask her about Sunday."),
              lumora::test::readText(lumora::test::fixturePath("coach/memory-extraction-prompt.txt")));
}

TEST(CoachMemory, PromptsFrameTheirInput) {
    const std::string prompt = CoachMemory::extractionPrompt({}, "Me: hi\nCoach: hello");
    // Cuts at the first "Emit" to check only the opening. If that word vanished, find would return
    // npos, substr would give the whole prompt and the comparison would fail.
    EXPECT_EQ(prompt.substr(0, prompt.find("Emit")),
              "You maintain a texting coach's memory about one user. Current entries:\n(none yet)\n\n"
              "Latest exchange in this coaching session:\nMe: hi\nCoach: hello\n\n");
    EXPECT_TRUE(prompt.ends_with(
        "]}\nRules: \"fact\" = durable relationship/person facts. \"goal\" = what the user "
        "wants to change. \"commitment\" = a specific action the user said they'd take. "
        "\"resolve\" marks a goal/commitment done (ref = entry number). \"remove\" deletes "
        "wrong or obsolete entries. Add only what matters next session — usually 0-2 ops. No "
        "duplicates of existing entries. {\"ops\":[]} if nothing qualifies."));
    EXPECT_EQ(CoachMemory::sessionSummaryPrompt("T").substr(0, 40),
              "Summarize this coaching session in ONE s");
    // The transcript is appended last, after a blank line, so the instructions come before the
    // user's text.
    EXPECT_TRUE(CoachMemory::sessionSummaryPrompt("T").ends_with("Reply with only the sentence.\n\nT"));
}

TEST(MemoryEntry, JsonRoundTripAndStrictKeys) {
    // The half second checks that fractions of a date survive the round trip.
    const MemoryEntry e = entry(Kind::commitment, "Call Mom", true, 12.5);
    const json::Json encoded = e.toJson();
    EXPECT_EQ(MemoryEntry::fromJson(encoded), e);
    json::Json lower = encoded;
    // Ids are brought to upper case on reading, so an id written in either case compares equal
    // afterwards.
    lower["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    EXPECT_EQ(MemoryEntry::fromJson(lower).id, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // No key has a default: even a missing "done" is an error, not false.
    for (const char *key : {"id", "kind", "text", "date", "done"}) {
        json::Json missing = encoded;
        missing.erase(key);
        EXPECT_THROW(MemoryEntry::fromJson(missing), json::DecodeError) << key;
    }
    for (Kind kind : MemoryEntry::allKinds)
        EXPECT_EQ(MemoryEntry::kindFromWord(MemoryEntry::word(kind)), kind);
    json::Json badKind = encoded;
    // Differs from a valid word only in its capital letter.
    badKind["kind"] = "Fact";
    EXPECT_THROW(MemoryEntry::fromJson(badKind), json::DecodeError);
}
