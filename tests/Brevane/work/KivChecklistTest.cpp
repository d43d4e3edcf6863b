/*
 * Tests a checklist of entries kept as JSON lines in a folder, or in memory alone when no folder
 * is given. Appending and replacing change the list, and entries() gives back what is held, with
 * file times cut to whole seconds. The tests fix the file's exact text and permissions, the cap of
 * 200, and the treatment of lines or whole files that cannot be read. Folding of near-duplicates
 * is a static step tested apart from storage.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Brevane/work/KivChecklist.hpp"
#include "tests/support/TestSupport.hpp"

using namespace brevane;
namespace fs = std::filesystem;
using ChecklistEntry = KivChecklist::Entry;
using lumora::test::TempDir;

namespace {

// Dereferences the parse result unchecked, so it may be given only valid ISO 8601 literals.
Date day(const char *iso) { return *dates::parseIso8601(iso); }

} // namespace

TEST(Checklist, FoldsNearDuplicatesOfOnePerson) {
    // Entries 0 and 2 share a handle and most of their words, so they fold. Entry 1 has the very
    // same reason as entry 0 but another handle, and stays. Six entries thus leave five.
    const std::vector<ChecklistEntry> list{
        {day("2024-05-03T00:00:00Z"), "h", "Dinner plan next month", day("2024-05-05T00:00:00Z")},
        {day("2024-05-04T00:00:00Z"), "other", "Dinner plan next month", std::nullopt},
        {day("2024-05-01T00:00:00Z"), "h", "dinner plan next month with the team",
         day("2024-05-04T00:00:00Z")},
        {day("2024-05-06T00:00:00Z"), "h", "Conference in June", std::nullopt},
        {day("2024-05-06T00:00:00Z"), "h", "For them", std::nullopt},
        {day("2024-05-07T00:00:00Z"), "h", "For them", std::nullopt},
    };
    const auto folded = KivChecklist::deduplicated(list);
    ASSERT_EQ(folded.size(), 5u);
    // The first member's position, the earlier date, the longer reason, the later check.
    EXPECT_EQ(folded[0],
              (ChecklistEntry{day("2024-05-01T00:00:00Z"), "h", "dinner plan next month with the team",
                              day("2024-05-05T00:00:00Z")}));
    EXPECT_EQ(folded[1].handleID, "other");
    EXPECT_EQ(folded[2].reason, "Conference in June");
    EXPECT_EQ(folded[3].reason, "For them"); // no tokens: never merged, even with itself
    EXPECT_EQ(folded[4].reason, "For them");

    // Equal lengths keep the earlier reason; one absent check time gives the other.
    const auto tie = KivChecklist::deduplicated(
        {{Date{5}, "h", "Call the bank", std::nullopt}, {Date{1}, "h", "call bank!!!!", Date{9}}});
    ASSERT_EQ(tie.size(), 1u);
    EXPECT_EQ(tie[0], (ChecklistEntry{Date{1}, "h", "Call the bank", Date{9}}));
}

TEST(Checklist, MemoryModeWritesNothing) {
    // Without a folder the list has no file, but appending and replacing must still work on the
    // entries held in memory.
    KivChecklist list(std::nullopt);
    EXPECT_EQ(list.fileURL(), std::nullopt);
    list.append({{Date{1}, "h", "Watch the launch", std::nullopt}});
    ASSERT_EQ(list.entries().size(), 1u);
    list.replace({});
    EXPECT_TRUE(list.entries().empty());
}

TEST(Checklist, FileFormatAndRoundTrip) {
    TempDir dir;
    const fs::path folder = dir / "support";
    KivChecklist list(folder);
    const fs::path file = folder / "agent-checklist.jsonl";
    // The constructor creates the missing folder, but not the file.
    EXPECT_TRUE(fs::is_directory(folder));

    list.append({});
    EXPECT_FALSE(fs::exists(file)); // an empty append touches nothing

    // Dates count seconds from 2001-01-01, which makes 736,000,000 the time 2024-04-28T12:26:40Z.
    // The sample also covers the escaped slash, the sorted keys and a check time that is left out
    // when absent.
    list.append({{Date{736'000'000.75}, "a/b@c.d", "Conference in June", std::nullopt},
                 {Date{736'000'100}, "h", "Dinner plan", Date{736'000'200}}});
    EXPECT_EQ(
        lumora::test::readText(file),
        "{\"date\":\"2024-04-28T12:26:40Z\",\"handleID\":\"a\\/b@c.d\",\"reason\":\"Conference in June\"}\n"
        "{\"date\":\"2024-04-28T12:28:20Z\",\"handleID\":\"h\",\"lastCheckedAt\":\"2024-04-28T12:30:00Z\","
        "\"reason\":\"Dinner plan\"}\n");
    struct stat st {};
    ::stat(file.c_str(), &st);
    // The mask strips the file type bits from st_mode; what remains must let the owner read and
    // write and give others no access.
    EXPECT_EQ(st.st_mode & 0777u, 0600u);

    const auto back = list.entries();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].date, Date{736'000'000}); // sub-second parts are lost on writing
    EXPECT_EQ(back[0].lastCheckedAt, std::nullopt);
    EXPECT_EQ(back[1].lastCheckedAt, Date{736'000'200});

    list.replace({});
    // Replacing with an empty list keeps the file and writes a single newline, which must read
    // back as no entries.
    EXPECT_EQ(lumora::test::readText(file), "\n");
    EXPECT_TRUE(list.entries().empty());
}

TEST(Checklist, MalformedLinesAndCap) {
    TempDir dir;
    const fs::path file = dir / "agent-checklist.jsonl";
    // The file has to be in place before the list opens the folder, so that the entries come from
    // disk.
    fs::copy_file(lumora::test::fixturePath("work/checklist-malformed-line.jsonl"), file);
    KivChecklist list(dir.path());
    const auto loaded = list.entries();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].reason, "Dinner plan next month");
    EXPECT_EQ(loaded[1].lastCheckedAt, day("2024-05-04T08:00:00Z"));

    // A rewrite saves just the two entries that loaded, so the text 2024-05-02 is gone from the
    // file afterwards.
    list.replace(loaded);
    // A second list on the same folder proves that the entries come from the file and not from the
    // first object's memory.
    EXPECT_EQ(KivChecklist(dir.path()).entries(), loaded);
    EXPECT_EQ(lumora::test::readText(file).find("2024-05-02"), std::string::npos);

    std::vector<ChecklistEntry> many;
    for (int i = 0; i < 201; ++i)
        many.push_back({Date{static_cast<double>(i)}, "h" + std::to_string(i), "Watch", std::nullopt});
    KivChecklist capped(dir / "cap");
    // Entries h0 to h199 fit the cap exactly. Adding h200 pushes out the oldest, h0, so the list
    // then runs from h1 to h200.
    capped.append(std::vector<ChecklistEntry>(many.begin(), many.end() - 1));
    EXPECT_EQ(capped.entries().size(), 200u);
    capped.append({many.back()});
    const auto kept = capped.entries();
    ASSERT_EQ(kept.size(), 200u);
    EXPECT_EQ(kept.front().handleID, "h1");
    EXPECT_EQ(kept.back().handleID, "h200");
}

TEST(Checklist, NonUtf8FileReadsEmptyAndIsKeptAside) {
    TempDir dir;
    const fs::path file = dir / "agent-checklist.jsonl";
    // The byte 0xFF cannot occur in UTF-8, so the file as a whole counts as unreadable, although
    // its JSON structure is sound.
    const std::string bad = "{\"date\":\"2024-05-01T09:30:00Z\",\"handleID\":\"h\",\"reason\":\"\xff\"}\n";
    lumora::test::writeText(file, bad);
    KivChecklist list(dir.path());
    EXPECT_TRUE(list.entries().empty());
    list.append({{Date{1}, "h", "Watch", std::nullopt}});
    EXPECT_EQ(list.entries().size(), 1u);
    // The name after the prefix varies, so the folder is searched. Exactly one copy must exist,
    // byte for byte the old file: the append must neither destroy it nor set it aside twice.
    int aside = 0;
    for (const auto &e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind("agent-checklist.jsonl.unreadable-", 0) == 0) {
            ++aside;
            EXPECT_EQ(lumora::test::readText(e.path()), bad);
        }
    EXPECT_EQ(aside, 1);
}
