// Kept changes back onto stores that moved on, and the recovery files that carry them: only what
// changed while kept is applied, item by item, and a second session's end never replaces the
// first one's file.
#include "LumoraKivApp/state/KivKeptChanges.hpp"
#include "tests/support/TestSupport.hpp"

#include "Brevane/foundation/Json.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using lumora::KivKeptChanges;
using lumora::KivRecovery;
using lumora::test::readText;
using lumora::test::TempDir;
using lumora::test::writeText;
namespace Items = lumora::KivKeptItems;
namespace fs = std::filesystem;
using Json = brevane::json::Json;

struct ApplyCase {
    const char *name;
    const char *current; // the store now
    const char *written; // the store's file when the change was kept ("" when not recorded)
    const char *kept;    // what the state held
    const char *expected;
};

TEST(KivKeptItems, OnlyWhatChangedWhileKeptGoesBackItemByItem) {
    const std::vector<ApplyCase> cases = {
        {"a record made since stays beside the kept one", R"([{"id":"B","v":1}])", "[]",
         R"([{"id":"A","v":1}])", R"([{"id":"B","v":1},{"id":"A","v":1}])"},
        {"a kept edit replaces its record in place", R"([{"id":"A","v":1},{"id":"B","v":1}])",
         R"([{"id":"A","v":1}])", R"([{"id":"A","v":2}])", R"([{"id":"A","v":2},{"id":"B","v":1}])"},
        {"a record the kept change left alone keeps its newer edit", R"([{"id":"A","v":3},{"id":"B","v":1}])",
         R"([{"id":"A","v":1},{"id":"B","v":1}])", R"([{"id":"A","v":1},{"id":"B","v":2}])",
         R"([{"id":"A","v":3},{"id":"B","v":2}])"},
        // Changed while kept and again since: the later change is the user's last word.
        {"a record edited again since keeps the later edit", R"([{"id":"A","v":3}])", R"([{"id":"A","v":1}])",
         R"([{"id":"A","v":2}])", R"([{"id":"A","v":3}])"},
        {"a record removed since stays removed", "[]", R"([{"id":"A","v":1}])", R"([{"id":"A","v":2}])",
         "[]"},
        {"a record edited since stays though removed while kept", R"([{"id":"A","v":3}])",
         R"([{"id":"A","v":1}])", "[]", R"([{"id":"A","v":3}])"},
        {"a record made both since and while kept keeps the later", R"([{"id":"A","v":3}])", "[]",
         R"([{"id":"A","v":2}])", R"([{"id":"A","v":3}])"},
        {"a key changed again since keeps the later value", R"({"a":3,"b":1})", R"({"a":1,"b":1})",
         R"({"a":2,"b":2})", R"({"a":3,"b":2})"},
        {"a key changed since stays though removed while kept", R"({"a":3})", R"({"a":1})", "{}",
         R"({"a":3})"},
        {"a value changed again since keeps the later one", R"("since")", R"("written")", R"("kept")",
         R"("since")"},
        {"a kept removal removes", R"([{"id":"A","v":1},{"id":"C","v":1}])", R"([{"id":"A","v":1}])", "[]",
         R"([{"id":"C","v":1}])"},
        {"a set takes kept additions and removals", R"(["a","b","z"])", R"(["a","b"])", R"(["b","c"])",
         R"(["b","z","c"])"},
        {"a map takes kept keys and removals", R"({"a":1,"b":1,"z":1})", R"({"a":1,"b":1})",
         R"({"a":2,"c":1})", R"({"a":2,"c":1,"z":1})"},
        {"a file without its written form only adds and replaces", R"([{"id":"B","v":1}])", "",
         R"([{"id":"A","v":1},{"id":"B","v":2}])", R"([{"id":"B","v":2},{"id":"A","v":1}])"},
        {"a value kept unchanged leaves the newer one", "true", "false", "false", "true"},
        {"a changed value replaces", "false", "false", "true", "true"},
    };
    for (const auto &c : cases) {
        const Json written = *c.written ? Json::parse(c.written) : Json();
        EXPECT_EQ(Items::apply(Json::parse(c.current), written, Json::parse(c.kept)), Json::parse(c.expected))
            << c.name;
    }
}

TEST(KivKeptItems, ANoteTakesBackOnlyTheLinesThatChanged) {
    struct Case {
        const char *name;
        std::string current;
        std::optional<std::string> written;
        std::string kept;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a fact remembered since stays", "- a\n- since", "- a", "- a\n- kept", "- a\n- since\n- kept"},
        {"a line removed while kept goes", "- a\n- b\n- since", "- a\n- b", "- a", "- a\n- since"},
        {"a note kept empty keeps what came since", "- a\n- since", "- a", "", "- since"},
        {"without the written note only lines are added", "- a\n- since", std::nullopt, "- kept",
         "- a\n- since\n- kept"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Items::applyLines(c.current, c.written, c.kept), c.expected) << c.name;
}

TEST(KivKeptItems, ARecordOfCollectionsAppliesEachMember) {
    const auto current = Json::parse(R"({"lists":[{"id":"L2"}],"muted":["x"],"done":true,"name":"New"})");
    const auto written = Json::parse(R"({"lists":[],"muted":["x"],"done":false,"name":"Old","gone":1})");
    const auto kept = Json::parse(R"({"lists":[{"id":"L1"}],"muted":["x","y"],"done":false,"name":"Old"})");
    EXPECT_EQ(
        Items::applyMembers(current, written, kept),
        Json::parse(R"({"lists":[{"id":"L2"},{"id":"L1"}],"muted":["x","y"],"done":true,"name":"New"})"));
    // Renamed while kept and again in a later session; a member the later session removed.
    EXPECT_EQ(Items::applyMembers(
                  Json::parse(R"({"lists":[{"id":"L1","name":"Later"}],"days":{"ann":30}})"),
                  Json::parse(R"({"lists":[{"id":"L1","name":"Old"}],"days":{"ann":7},"x":[1]})"),
                  Json::parse(R"({"lists":[{"id":"L1","name":"Kept"}],"days":{"ann":14},"x":[2]})")),
              Json::parse(R"({"lists":[{"id":"L1","name":"Later"}],"days":{"ann":30}})"));
}

// A store of tens of thousands of items restores in one pass (the restore runs on the main
// thread): a look-up per item across the whole store would take minutes here.
TEST(KivKeptItems, AStoreOfManyItemsRestoresWhole) {
    constexpr int kItems = 20'000;
    Json set = Json::array();
    Json records = Json::array();
    Json edited = Json::array();
    std::string note;
    for (int i = 0; i < kItems; ++i) {
        const auto id = "ITEM-" + std::to_string(i);
        set.push_back(id);
        records.push_back({{"id", id}, {"v", 1}});
        edited.push_back({{"id", id}, {"v", 2}});
        note += "- " + id + "\n";
    }
    Json keptSet = set;
    keptSet.push_back("NEW");
    const auto setOut = Items::apply(set, set, keptSet);
    EXPECT_EQ(setOut.size(), std::size_t{kItems} + 1);
    EXPECT_EQ(setOut.back(), "NEW");
    EXPECT_EQ(Items::apply(records, Json(), edited), edited);
    EXPECT_EQ(Items::apply(records, records, edited), edited);
    EXPECT_EQ(Items::applyLines(note, note, note + "- new"), note + "- new");
}

TEST(KivKeptChanges, EveryStoreGoesThroughTheFile) {
    KivKeptChanges changes;
    changes.decisions = lumora::KivKeptStore{R"({"a":1})", R"({})"};
    changes.standingTasks = lumora::KivKeptStore{"[]", std::nullopt};
    changes.settings = lumora::KivKeptStore{R"({"calendar":"/cal"})", "{}"};
    changes.memoryNotes = {{"me", "- a fact"}};
    changes.memoryNotesWritten = {{"me", ""}};
    changes.documents.push_back({"Plan", "words", std::nullopt, std::nullopt, std::nullopt, "D1", true});
    const auto back = KivKeptChanges::decode(changes.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->decisions, changes.decisions);
    EXPECT_EQ(back->standingTasks, changes.standingTasks);
    EXPECT_EQ(back->settings, changes.settings);
    EXPECT_EQ(back->memoryNotes, changes.memoryNotes);
    EXPECT_EQ(back->memoryNotesWritten, changes.memoryNotesWritten);
    EXPECT_EQ(back->documents, changes.documents);
    EXPECT_EQ(lumora::joinedInWords(back->describe()), "your lists, reminders and decisions on open work, "
                                                       "your standing tasks, the document \u201cPlan\u201d, "
                                                       "notes in the agent\u2019s memory and your settings");
    // An earlier build's file held a store's bytes alone.
    const auto earlier = KivKeptChanges::decode(R"({"version":1,"decisions":"{}"})");
    ASSERT_TRUE(earlier && earlier->decisions);
    EXPECT_EQ(earlier->decisions->kept, "{}");
    EXPECT_FALSE(earlier->decisions->written);
}

TEST(KivRecovery, ASecondSessionsEndKeepsItsOwnFileAndAllAreFoundOldestFirst) {
    TempDir dir;
    const auto paths = brevane::PlatformPaths::rootedAt(dir.path());
    const auto write = [&](const char *title) {
        KivKeptChanges changes;
        changes.documents.push_back(
            {title, "words", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false});
        return KivKeptChanges::writeRecovery(changes, paths).value();
    };
    const auto titles = [&] {
        std::vector<std::string> out;
        for (const auto &recovery : KivRecovery::findAll(paths))
            out.push_back(recovery.changes.documents.at(0).title);
        return out;
    };
    const auto first = write("First");
    const auto bytes = readText(first);
    const auto second = write("Second");
    EXPECT_NE(second, first);
    EXPECT_EQ(readText(first), bytes);
    // A file in a later place is still ordered by when it was written.
    const auto moved = paths.configFolder / second.filename();
    fs::create_directories(paths.configFolder);
    fs::rename(second, moved);
    const auto third = write("Third");
    EXPECT_EQ(third.parent_path(), paths.supportFolder);
    EXPECT_EQ(titles(), (std::vector<std::string>{"First", "Second", "Third"}));

    // Not a recovery file: set aside and not offered; other names are not ours.
    writeText(paths.supportFolder / "kept-changes-9.json", "{not json");
    writeText(paths.supportFolder / "kept-changes-09.json", "{}");
    EXPECT_EQ(titles().size(), 3U);
    EXPECT_FALSE(fs::exists(paths.supportFolder / "kept-changes-9.json"));
    EXPECT_TRUE(fs::exists(paths.supportFolder / "kept-changes-09.json"));
}

// An earlier build wrote its file without a stamp under the first free name: it is ordered among
// the others by when it was written (the file's time), not by its number or folder, so the later
// of two versions of one item is the one restored.
TEST(KivRecovery, AnEarlierBuildsFileIsOrderedByWhenItWasWritten) {
    using namespace std::chrono_literals;
    struct EarlierFile {
        const char *title;
        bool inSettingsFolder;    // else the support folder
        std::chrono::hours after; // when it was written, after the stamped file (negative: before)
    };
    struct Case {
        const char *name;
        std::vector<EarlierFile> earlier;
        std::vector<std::string> oldestFirst;
    };
    const Case cases[] = {
        {"written before", {{"Earlier build", false, -24h}}, {"Earlier build", "Stamped"}},
        {"written after", {{"Earlier build", false, 24h}}, {"Stamped", "Earlier build"}},
        {"two, the later in the first folder",
         {{"Later", false, 48h}, {"Sooner", true, 24h}},
         {"Stamped", "Sooner", "Later"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto paths = brevane::PlatformPaths::rootedAt(dir.path());
        for (const auto &earlier : c.earlier) {
            const auto file = (earlier.inSettingsFolder ? paths.configFolder : paths.supportFolder) /
                              KivKeptChanges::kFileName;
            fs::create_directories(file.parent_path());
            writeText(file, R"({"version":1,"documents":[{"title":")" + std::string(earlier.title) +
                                R"(","body":"words","documentID":"D1"}]})");
            fs::last_write_time(file, fs::file_time_type::clock::now() + earlier.after);
        }
        KivKeptChanges stamped;
        stamped.documents.push_back(
            {"Stamped", "words", std::nullopt, std::nullopt, std::nullopt, "D1", false});
        ASSERT_TRUE(KivKeptChanges::writeRecovery(stamped, paths));
        std::vector<std::string> titles;
        for (const auto &recovery : KivRecovery::findAll(paths))
            titles.push_back(recovery.changes.documents.at(0).title);
        EXPECT_EQ(titles, c.oldestFirst);
    }
}

// Copies that cannot take the lock count the same next number at once; at the last number a new
// file has no name left. Neither replaces a file not yet restored.
TEST(KivRecovery, ANewFileNeverReplacesAnother) {
    TempDir dir;
    const auto paths = brevane::PlatformPaths::rootedAt(dir.path());
    const auto changes = [](const std::string &title) {
        KivKeptChanges out;
        out.documents.push_back(
            {title, "words", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false});
        return out;
    };
    constexpr int kCopies = 8;
    std::latch start(kCopies);
    std::vector<std::thread> copies;
    for (int i = 0; i < kCopies; ++i)
        copies.emplace_back([&, i] {
            start.arrive_and_wait();
            EXPECT_TRUE(KivKeptChanges::writeRecovery(changes("Copy " + std::to_string(i)), paths));
        });
    for (auto &copy : copies)
        copy.join();
    EXPECT_EQ(KivRecovery::findAll(paths).size(), std::size_t{kCopies});

    TempDir full;
    const auto fullPaths = brevane::PlatformPaths::rootedAt(full.path());
    const auto last = fullPaths.supportFolder / "kept-changes-1000000.json";
    fs::create_directories(fullPaths.supportFolder);
    writeText(last, changes("Older").encode());
    EXPECT_FALSE(KivKeptChanges::writeRecovery(changes("Newer"), fullPaths));
    EXPECT_EQ(KivKeptChanges::decode(readText(last))->documents.at(0).title, "Older");
}

// A recovery file holds a store twice (kept and written), each escaped once more: a store well
// within the stores' bound is still read back at the next launch.
TEST(KivRecovery, ARecoveryOfALargeStoreIsReadBack) {
    TempDir dir;
    const auto paths = brevane::PlatformPaths::rootedAt(dir.path());
    std::string store = "{\"completedIDs\":[";
    for (int i = 0; store.size() < (std::size_t{32} << 20U); ++i)
        store += (i ? ",\"" : "\"") + std::to_string(i) + "-6F1B1A52-0000-4000-8000\"";
    store += "]}";
    KivKeptChanges changes;
    changes.decisions = lumora::KivKeptStore{store + " ", store};
    const auto file = KivKeptChanges::writeRecovery(changes, paths);
    ASSERT_TRUE(file);
    ASSERT_GT(fs::file_size(*file), brevane::files::kMaximumStoredFileBytes);
    const auto found = KivRecovery::findAll(paths);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found.front().changes.decisions, changes.decisions);
}

} // namespace
