/*
 * Checks how a State becomes one JSON file and comes back, then how two operations change a State
 * in memory. encode and decode are tested on plain text first; load and save then run the same
 * conversion through a StoredFile in a temporary folder, with permissions and damaged files. The
 * refusedFiles table serves both halves: decode must throw on each row, while load must turn the
 * same text into an empty State and the first save must keep the old bytes aside. The last tests
 * cover remapHandles and recordDraftRevision, comparing whole records or lists so that side
 * effects show.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Json.hpp"
#include "LumoraKivApp/state/KivDispositionStore.hpp"
#include "tests/support/TestSupport.hpp"

using namespace lumora;
using namespace lumora::KivDispositionStore;
using brevane::Date;
using brevane::KivManualTask;
namespace fs = std::filesystem;
namespace json = brevane::json;
using lumora::test::TempDir;

namespace {

// Ids are spelled in upper case because the reader hands them back that way and the tests compare
// them as plain strings.
constexpr const char *kGroupA = "4A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
constexpr const char *kGroupB = "5A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
constexpr const char *kGroupC = "6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
constexpr const char *kUUID = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

// The exact bytes encode gives for State{}, compared as a string, so key order and the lack of
// spaces count. Optional members have no key here while unset; a new non-optional member of State
// has to be added at its place.
constexpr const char *kEmptyState =
    R"({"completedIDs":[],"rejectedIDs":[],"snoozedUntil":{},"reminders":[],"manualTasks":[],)"
    R"("relationshipGroups":[],"primaryGroupByHandle":{},"dismissedSuggestionIDs":[],"savedSmartLists":[],)"
    R"("draftRevisions":[],"groupingOnboardingCompleted":false,"calendarEnabled":false,)"
    R"("dismissedMergeProposalIDs":[],"mutedHandles":[],"keepInTouch":{},"onboardingCompleted":false,)"
    R"("deskCoachDismissed":false})";

// Returns the permission bits alone, so expectations can be written as 0700 or 0600.
unsigned modeOf(const fs::path &p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // The mask drops the file type bits, which st_mode also carries.
    return st.st_mode & 0777u;
}

// Finds the files set aside by a save. Directory order is unspecified, so callers rely on the
// count, or on the entry when there is exactly one.
std::vector<fs::path> asideCopies(const fs::path &dir) {
    std::vector<fs::path> found;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(std::string(kFileName) + ".unreadable-", 0) == 0)
            found.push_back(e.path());
    return found;
}

// The file's inputs the reader must refuse as a whole; each loads as the empty state.
struct Refused {
    // Printed when an expectation on this row fails; it has no part in the check.
    const char *what;
    // The whole content of the file, not just the bad part.
    std::string text;
};
// Builds the rows afresh for each caller. A row added here is tested against decode as well as
// against load and save.
std::vector<Refused> refusedFiles() {
    // Left open after dueAt, so the row that uses it closes the object without ever giving
    // createdAt.
    const std::string reminder =
        std::string(R"({"id":")") + kUUID + R"(","handleID":"a","title":"t","dueAt":1)";
    // Ends in a comma so that each row can append its own accent and close the object; everything
    // before that is valid, leaving one fault per row.
    const std::string group =
        std::string(R"({"id":")") + kUUID + R"(","name":"n","symbol":"s","createdAt":1,)";
    return {
        {"an array", "[]"},
        {"not JSON", "not json"},
        {"an empty file", ""},
        {"a boolean as text", R"({"calendarEnabled":"yes"})"},
        {"a reminder without createdAt", R"({"reminders":[)" + reminder + "}]}"},
        {"an accent outside the six", R"({"relationshipGroups":[)" + group + R"("accent":"purple"}]})"},
        {"a capitalised category",
         R"({"relationshipGroups":[)" + group + R"("accent":"plum","category":"Talent"}]})"},
        {"a group id that is no UUID", R"({"primaryGroupByHandle":{"a":"group-1"}})"},
        {"a reminder id that is no UUID",
         R"({"reminders":[{"id":"r1","handleID":"a","title":"t","dueAt":1,"createdAt":1}]})"},
        {"a set holding a number", R"({"completedIDs":["w1",2]})"},
        {"a set as an object", R"({"mutedHandles":{"a":true}})"},
        {"a snooze date as text", R"({"snoozedUntil":{"w1":"tomorrow"}})"},
        {"a fractional rhythm", R"({"keepInTouch":{"person:a":30.5}})"},
        {"a morning brief without enabled",
         R"({"morningBrief":{"minutesFromMidnight":480,"includeWeekends":false}})"},
        {"a task without a title",
         R"({"manualTasks":[{"id":")" + std::string(kUUID) + R"(","createdAt":1}]})"},
        {"a name as a number", R"({"userName":7})"},
        {"a null inside a list", R"({"draftRevisions":[null]})"},
    };
}

// 0 when a save into a read-only support folder throws and leaves the old file as it was.
int readOnlyFolderCheck(const fs::path &support) {
    // The result is a number because the check runs through runUnprivileged: 1 means the folder
    // could not be locked, 2 that the save went through, 3 that the old content changed.
    brevane::StoredFile file(fileURL(support));
    // This save has to come before the chmod: it creates the folder and the file that the failing
    // save must leave alone.
    save(State{}, file);
    // 0500 still lets the owner list and enter the folder but not create, rename or remove entries
    // in it.
    if (::chmod(support.c_str(), 0500) != 0) return 1;
    State changed;
    // Makes the second state differ from the first, so a write that got through would show in the
    // bytes.
    changed.mutedHandles.insert("+15550001111");
    try {
        save(changed, file);
        return 2;
    } catch (const brevane::FileError &) {
    }
    ::chmod(support.c_str(), 0700);
    // Compared as bytes, not as a decoded State, so a partly written or reformatted file is
    // noticed too.
    return brevane::files::readFile(fileURL(support)) == kEmptyState ? 0 : 3;
}

} // namespace

TEST(KivDispositionStoreCodec, EmptyStateWritesTheNonOptionalKeysInOrder) {
    EXPECT_EQ(encode(State{}), kEmptyState);
    EXPECT_EQ(decode("{}"), State{});
    EXPECT_EQ(decode(kEmptyState), State{});
}

TEST(KivDispositionStoreCodec, MissingOrNullKeysTakeTheirDefaults) {
    EXPECT_EQ(decode(R"({"userName":null})").userName, std::nullopt);
    std::string allNull = "{";
    // The non-optional keys are taken from the writer itself, so a new one is covered here without
    // editing the test.
    const json::OrderedJson empty = json::parseOrdered(encode(State{}));
    for (const auto &[key, value] : empty.items())
        allNull += "\"" + key + "\":null,";
    // The loop leaves a trailing comma for this tail to follow. An empty state does not write
    // these optional keys, so they are listed by hand.
    allNull +=
        R"("calendarSelectedIDs":null,"userName":null,"userEmail":null,"userWorld":null,"morningBrief":null})";
    EXPECT_EQ(decode(allNull), State{});
    // An empty selection is a stored selection, not an absent one.
    EXPECT_EQ(decode(R"({"calendarSelectedIDs":[]})").calendarSelectedIDs, std::set<std::string>{});
}

// Malformed JSON, a wrong type and a missing required key all surface as the same DecodeError,
// with no partly filled State returned.
TEST(KivDispositionStoreCodec, RefusesTheWholeFileForAnyBadPart) {
    for (const Refused &r : refusedFiles())
        EXPECT_THROW(decode(r.text), json::DecodeError) << r.what;
}

TEST(KivDispositionStoreCodec, EveryKeyReadsAndSurvivesTheWriter) {
    const State state = decode(lumora::test::readText(lumora::test::fixturePath("decisions/every-key.json")));
    EXPECT_EQ(state.completedIDs, (std::set<std::string>{"work-1", "work-2"}));
    // The fraction of a second has to survive reading, not just the whole seconds.
    EXPECT_EQ(state.snoozedUntil.at("work-5"), Date{762825600.123456});
    ASSERT_EQ(state.reminders.size(), 2u);
    EXPECT_EQ(state.reminders[0].id, "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"); // read upper-case
    EXPECT_EQ(state.reminders[0].completedAt, std::nullopt);
    EXPECT_EQ(state.reminders[1].completedAt, Date{762850000});
    EXPECT_EQ(state.manualTasks[1].handleID, "ana@example.com");
    EXPECT_EQ(state.relationshipGroups[0].id, kGroupA);
    EXPECT_EQ(state.relationshipGroups[1].category, KivRelationshipGroup::Category::media);
    EXPECT_EQ(state.primaryGroupByHandle.at("+15551230001"), kGroupA); // agrees with the group's id
    // A list without stored members reads as nullopt, which stays distinct from a list holding
    // none.
    EXPECT_EQ(state.savedSmartLists[0].memberHandleIDs, std::nullopt);
    EXPECT_EQ(state.savedSmartLists[1].memberHandleIDs,
              (std::vector<std::string>{"ana@example.com", "+15551230001"}));
    EXPECT_EQ(state.calendarSelectedIDs, (std::set<std::string>{"home.ics", "work.ics"}));
    EXPECT_EQ(state.keepInTouch.at("group:4A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"), 90);
    EXPECT_EQ(state.userWorld, "media");
    // 450 minutes from midnight is 7:30. The day is compared as text, with month and day unpadded.
    EXPECT_EQ(state.morningBrief, (brevane::KivPhoneProactive::MorningBrief{true, 450, false, "2027-3-9"}));
    EXPECT_TRUE(state.deskCoachDismissed);

    const std::string written = encode(state);
    EXPECT_EQ(decode(written), state);
    std::vector<std::string> keys;
    // The ordered parser keeps the keys as they stand in the text; a sorting one would hide a
    // change in the writer's order.
    const json::OrderedJson root = json::parseOrdered(written);
    for (const auto &[key, value] : root.items())
        keys.push_back(key);
    // These are the 17 keys of the empty state plus six that appear once set. The optional ones
    // sit among the others, so the order cannot be had by appending them to kEmptyState.
    EXPECT_EQ(keys, (std::vector<std::string>{"completedIDs",
                                              "rejectedIDs",
                                              "snoozedUntil",
                                              "reminders",
                                              "manualTasks",
                                              "relationshipGroups",
                                              "primaryGroupByHandle",
                                              "dismissedSuggestionIDs",
                                              "savedSmartLists",
                                              "draftRevisions",
                                              "groupingOnboardingCompleted",
                                              "calendarEnabled",
                                              "calendarSelectedIDs",
                                              "calendarSelectionChosen",
                                              "dismissedMergeProposalIDs",
                                              "mutedHandles",
                                              "keepInTouch",
                                              "userName",
                                              "userEmail",
                                              "userWorld",
                                              "onboardingCompleted",
                                              "deskCoachDismissed",
                                              "morningBrief"}));
}

// Whether the user chose the calendars is kept beside the selection; a selection stored before the
// flag existed ("all off" included) counts as the user's.
TEST(KivDispositionStoreCodec, CalendarChoiceSitsBesideTheSelection) {
    using Ids = std::set<std::string>;
    // One stored file and what its two calendar members must read as.
    struct Case {
        const char *file;
        std::optional<Ids> selected;
        bool chosen;
    };
    // With no flag stored, the presence of a selection decides: none gives false, even an empty
    // one gives true. A stored flag wins over that, as in the fourth row, where a selection is
    // present and the result is false.
    const Case cases[] = {
        {"{}", std::nullopt, false},
        {R"({"calendarEnabled":true,"calendarSelectedIDs":[]})", Ids{}, true},
        {R"({"calendarSelectedIDs":["work.ics"]})", Ids{"work.ics"}, true},
        {R"({"calendarSelectedIDs":[],"calendarSelectionChosen":false})", Ids{}, false},
        {R"({"calendarSelectedIDs":["a"],"calendarSelectionChosen":true})", Ids{"a"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const State state = decode(c.file);
        EXPECT_EQ(state.calendarSelectedIDs, c.selected);
        EXPECT_EQ(state.calendarSelectionChosen, c.chosen);
        // For the fourth row this needs the writer to store a false flag beside a selection; left
        // out, it would read back as true.
        EXPECT_EQ(decode(encode(state)), state);
    }
    EXPECT_THROW(decode(R"({"calendarSelectedIDs":[],"calendarSelectionChosen":"yes"})"), json::DecodeError);
    // Without a selection the flag is not written at all, which keeps the empty state's text
    // unchanged.
    EXPECT_EQ(encode(State{}).find("calendarSelectionChosen"), std::string::npos);
}

TEST(KivDispositionStoreCodec, DatesReadBackBitForBit) {
    // Values that lose bits if too few digits are written: 0.1 + 0.2 needs 17 significant digits,
    // and the last two are the smallest subnormal and the largest finite double.
    const double values[] = {762825600.0, 762825600.1,           0.1 + 0.2, -978307200.25, 1e-7,
                             4.9e-324,    1.7976931348623157e308};
    for (double seconds : values) {
        State state;
        state.snoozedUntil["w"] = Date{seconds};
        // Fills all three dates of a reminder, so each goes through the same number format.
        state.reminders.push_back(Reminder{kUUID, "h", "t", Date{seconds}, Date{seconds}, Date{seconds}});
        const State back = decode(encode(state));
        const double read = back.snoozedUntil.at("w").seconds;
        // Compares the bytes, since == on doubles would accept values that differ in
        // representation, such as 0.0 and -0.0.
        EXPECT_EQ(std::memcmp(&read, &seconds, sizeof seconds), 0) << seconds;
        EXPECT_EQ(back, state) << seconds;
    }
    State whole;
    whole.snoozedUntil["w"] = Date{762825600.0};
    // A whole number of seconds is written as an integer, without a trailing ".0".
    EXPECT_NE(encode(whole).find(R"("snoozedUntil":{"w":762825600})"), std::string::npos);
}

TEST(KivDispositionStoreFile, SavesPrivatelyAndLoadsBack) {
    TempDir tmp;
    const fs::path support = tmp / "Lumora Kiv Development";
    brevane::StoredFile file(fileURL(support));
    EXPECT_EQ(load(file), State{}); // missing file
    // A missing file is a normal first start, so it must not be marked as something to move aside.
    EXPECT_FALSE(file.wasUnreadable());

    State state = decode(lumora::test::readText(lumora::test::fixturePath("decisions/every-key.json")));
    save(state, file);
    // The folder did not exist before, so this is the mode save gave it on creation.
    EXPECT_EQ(modeOf(support), 0700u);
    EXPECT_EQ(modeOf(fileURL(support)), 0600u);
    // A new StoredFile makes the load depend on the disk and not on anything the first object
    // holds.
    brevane::StoredFile reopened(fileURL(support));
    EXPECT_EQ(load(reopened), state);
    save(State{}, reopened);
    EXPECT_TRUE(asideCopies(support).empty()); // a readable file is simply replaced
    EXPECT_EQ(lumora::test::readText(fileURL(support)), kEmptyState);
}

TEST(KivDispositionStoreFile, UndecodableFileStartsEmptyAndIsMovedAsideAtTheFirstSave) {
    for (const Refused &r : refusedFiles()) {
        // A folder per row keeps the count of set-aside files to that row alone.
        TempDir tmp;
        const fs::path path = fileURL(tmp.path());
        lumora::test::writeText(path, r.text);
        brevane::StoredFile file(path);
        // Unlike decode, load does not throw on bad text; the failure is reported through
        // wasUnreadable on the StoredFile.
        EXPECT_EQ(load(file), State{}) << r.what;
        EXPECT_TRUE(file.wasUnreadable()) << r.what;

        State changed;
        changed.completedIDs.insert("work-1");
        save(changed, file);
        const auto aside = asideCopies(tmp.path());
        // Must stop the test on failure, because the next line reads aside[0].
        ASSERT_EQ(aside.size(), 1u) << r.what;
        EXPECT_EQ(lumora::test::readText(aside[0]), r.text) << r.what;
        EXPECT_EQ(decode(lumora::test::readText(path)), changed) << r.what;

        save(changed, file); // moved once only
        EXPECT_EQ(asideCopies(tmp.path()).size(), 1u) << r.what;
    }
}

TEST(KivDispositionStoreFile, ReadOnlyFolderFailsTheSave) {
    TempDir tmp;
    const fs::path support = tmp / "support";
    // Root ignores folder permissions: the check runs as "nobody" then.
    if (!lumora::test::handToNobody(tmp.path())) GTEST_SKIP() << "cannot hand the folder to nobody";
    // The support folder is created inside this call, so it belongs to the user running the check,
    // who may then change its mode.
    const int code = lumora::test::runUnprivileged([&] { return readOnlyFolderCheck(support); });
    // -1 lies outside the codes readOnlyFolderCheck returns, so a skip cannot be mistaken for a
    // failed check.
    if (code == -1) GTEST_SKIP() << "cannot drop privileges to nobody";
    EXPECT_EQ(code, 0);
}

TEST(KivDispositionStoreRemap, MovesHandlesWhereTheyAreHandles) {
    State before;
    // A and B both have groups, so moving A onto B collides; D moves to F, which has none.
    before.primaryGroupByHandle = {{"A", kGroupA}, {"B", kGroupB}, {"D", kGroupA}};
    before.mutedHandles = {"A", "B", "E"};
    // One list with fixed members and one without, to show that the remap rewrites the first and
    // leaves nullopt alone in the second.
    before.savedSmartLists = {
        KivSavedSmartList{kGroupA, "Fixed", "crew", std::vector<std::string>{"A", "B", "E"}, Date{1}},
        KivSavedSmartList{kGroupB, "Live", "Quiet for 30+ days", std::nullopt, Date{2}},
    };
    before.reminders = {Reminder{kUUID, "A", "Call", Date{5}, Date{1}, std::nullopt},
                        Reminder{kGroupC, "E", "Ping", Date{5}, Date{1}, std::nullopt}};
    before.draftRevisions = {DraftRevision{kUUID, "D", "g", "p", "e", Date{3}}};
    before.manualTasks = {
        KivManualTask{kUUID, "Thank", "A", "Ana", std::nullopt, Date{1}, std::nullopt},
        KivManualTask{kGroupB, "Renew", std::nullopt, std::nullopt, std::nullopt, Date{1}, std::nullopt}};
    // Work-item ids, suggestion and merge ids and keep-in-touch keys that look like handles stay.
    before.completedIDs = before.rejectedIDs = before.dismissedSuggestionIDs =
        before.dismissedMergeProposalIDs = {"A"};
    before.snoozedUntil = {{"A", Date{9}}};
    before.keepInTouch = {{"person:A", 30}, {"person:B", 90}};
    before.userName = "A";

    State after = before;
    after.remapHandles({{"A", "B"}, {"D", "F"}});

    State expected = before;
    expected.primaryGroupByHandle = {{"B", kGroupB}, {"F", kGroupA}}; // B's own group wins
    // In a set the moved A merges with the B already there, leaving two entries.
    expected.mutedHandles = {"B", "E"};
    // In a list each entry is replaced where it stands, so A, B, E becomes B, B, E: order and
    // length stay, and the duplicate is kept.
    expected.savedSmartLists[0].memberHandleIDs = std::vector<std::string>{"B", "B", "E"};
    expected.reminders[0].handleID = "B";
    expected.draftRevisions[0].handleID = "F";
    expected.manualTasks[0].handleID = "B";
    // Comparing the whole State also proves that the members not adjusted above were left
    // untouched.
    EXPECT_EQ(after, expected);

    State unchanged = before;
    unchanged.remapHandles({});
    EXPECT_EQ(unchanged, before);
}

TEST(KivDispositionStoreRemap, SeveralOldHandlesOntoAnUngroupedOne) {
    State state;
    state.primaryGroupByHandle = {{"A", kGroupA}, {"C", kGroupC}, {"X", kGroupB}};
    state.remapHandles({{"A", "B"}, {"C", "B"}});
    // X, which is not in the map, keeps its entry, and A and C collapse into one for B.
    ASSERT_EQ(state.primaryGroupByHandle.size(), 2u);
    EXPECT_EQ(state.primaryGroupByHandle.at("X"), kGroupB);
    // Which of the two is met first is left open; exactly one of them is kept.
    const std::string kept = state.primaryGroupByHandle.at("B");
    EXPECT_TRUE(kept == kGroupA || kept == kGroupC) << kept;
}

TEST(KivDispositionStoreDrafts, RecordsOnlyRealEdits) {
    struct Case {
        const char *what, *proposed, *edited;
        bool recorded;
    };
    // Trimming reaches beyond ASCII: U+2003 and U+2028 count as white space. The accented pair
    // differs in bytes, one precomposed and one with a combining accent, yet counts as the same
    // text.
    const Case cases[] = {
        {"outer white space only", "  See you at 6\n", "See you at 6\u2003", false},
        {"empty proposal", "", "Hello", false},
        {"blank proposal", " \n\t", "Hello", false},
        {"blank edit", "Hello", "\u2028 ", false},
        {"canonically equal", "Caf\u00e9 at 6", "Cafe\u0301 at 6", false},
        {"a real edit", "  See you at 6 ", "\nSee you at 7\n", true},
    };
    for (const Case &c : cases) {
        State state;
        const bool changed = recordDraftRevision(state, "+15551230001", "  confirm time\n", c.proposed,
                                                 c.edited, Date{42}, kUUID);
        // The return value and the list must agree: true exactly when a revision was added.
        EXPECT_EQ(changed, c.recorded) << c.what;
        EXPECT_EQ(state.draftRevisions.size(), c.recorded ? 1u : 0u) << c.what;
    }
    State state;
    recordDraftRevision(state, "+15551230001", "  confirm time\n", " See you at 6 ", "See you at 7\n",
                        Date{42}, kUUID);
    // The stored texts are the trimmed ones, the third argument included. The id comes last in the
    // call but first in the record.
    EXPECT_EQ(state.draftRevisions.at(0), (DraftRevision{kUUID, "+15551230001", "confirm time",
                                                         "See you at 6", "See you at 7", Date{42}}));
}

TEST(KivDispositionStoreDrafts, KeepsTheNewest200) {
    State state;
    // Stored out of time order: with 200 or fewer nothing is sorted.
    for (int i = 0; i < 200; ++i) {
        // Even i gives 1000 to 1198 rising, odd i gives 499 down to 301, so the last one added,
        // p199, is the oldest.
        const double created = i % 2 == 0 ? 1000.0 + i : 500.0 - i;
        // Every call passes the same id, so the 200 entries also show that a repeated id does not
        // replace an earlier revision.
        recordDraftRevision(state, "h", "g", "p" + std::to_string(i), "e", Date{created}, kUUID);
    }
    ASSERT_EQ(state.draftRevisions.size(), 200u);
    // Insertion order still holds here: by date p199 would come first and p198 last.
    EXPECT_EQ(state.draftRevisions.front().proposedText, "p0");
    EXPECT_EQ(state.draftRevisions.back().proposedText, "p199");

    // The 201st entry triggers the sort and the cut. Its 750 falls between the two ranges, so it
    // has to move to the middle instead of staying at the end.
    recordDraftRevision(state, "h", "g", "p200", "e", Date{750.0}, kUUID);
    ASSERT_EQ(state.draftRevisions.size(), 200u);
    // The oldest (p199, created 301) is gone; the rest are oldest first.
    EXPECT_EQ(state.draftRevisions.front().proposedText, "p197");
    // p198 has the latest date, 1198, so it ends up behind the newly added p200.
    EXPECT_EQ(state.draftRevisions.back().proposedText, "p198");
    EXPECT_TRUE(std::is_sorted(
        state.draftRevisions.begin(), state.draftRevisions.end(),
        [](const DraftRevision &a, const DraftRevision &b) { return a.createdAt < b.createdAt; }));
    EXPECT_TRUE(std::none_of(state.draftRevisions.begin(), state.draftRevisions.end(),
                             [](const DraftRevision &r) { return r.proposedText == "p199"; }));
}
