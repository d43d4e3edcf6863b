/*
 * Checks the notes that KivAgentMemory keeps about the user and about each contact, from storing a
 * fact to reading it back, in memory and on disk. A handle is resolved to a note through an alias
 * index that adoptPersons fills; remember appends a dated line, set replaces the text, and both
 * keep the note within its limit. The parameterised cases run the shared rules with and without a
 * folder. The plain cases need real files: they cover permissions, hand-edited or undecodable
 * files, and writes that the folder refuses and a later write must bring out.
 */
#include "Brevane/intelligence/KivAgentMemory.hpp"

#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"
#include "tests/support/TestSupport.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

using namespace brevane;
namespace fs = std::filesystem;
using lumora::test::readText;
using lumora::test::writeText;
using Remembered = KivAgentMemory::Remembered;

namespace {

const Date kNow = Date::fromUnixSeconds(1748984709.0); // 2025-06-03T21:05:09Z
// One visible character made of five code points and 18 bytes, so a limit that counted bytes or
// code points would cut at a different place than one that counts characters.
const std::string kFamily =
    "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // 👩‍👩‍👧

std::string repeat(const std::string &unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

// A failed stat gives 0, which matches none of the expected modes, so a missing file fails the
// check instead of passing unnoticed.
unsigned mode(const fs::path &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

// The error_code overload turns a folder that cannot be opened into an empty listing, so it counts
// as 0 notes without throwing. Files without the .md extension are not counted.
std::size_t noteFiles(const fs::path &folder) {
    std::size_t count = 0;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".md") ++count;
    return count;
}

// Every case runs once over a folder and once in memory only: the rules are the same.
class KivAgentMemoryTest : public ::testing::TestWithParam<bool> {
  protected:
    bool onDisk() const { return GetParam(); }
    fs::path folder() const { return m_root.path() / "agent-memory"; }
    KivAgentMemory &memory() { return m_memory; }

  private:
    // With UTC pinned, kNow falls on 2025-06-03, the day that the expected lines spell out.
    lumora::test::ScopedTimeZone m_zone{"UTC"};
    lumora::test::TempDir m_root;
    // Must stay below m_root: members are initialised in declaration order, and folder() reads
    // m_root. The reverse order of destruction also ends the memory before its folder is removed.
    KivAgentMemory m_memory{onDisk() ? std::optional<fs::path>(folder()) : std::nullopt};
};

} // namespace

INSTANTIATE_TEST_SUITE_P(FolderAndMemoryOnly, KivAgentMemoryTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &run) {
                             // Names the two runs, so that a failure tells which kind of storage
                             // it belongs to.
                             return run.param ? "Folder" : "MemoryOnly";
                         });

TEST_P(KivAgentMemoryTest, RememberStoresOneDatedLineOfAtMostFiveHundredCharacters) {
    const std::string handle = "+1 (555) 123-4567";
    struct Case {
        std::string fact;
        bool stored;
        std::string note;
    };
    // The cases build on each other: all of them write to one handle, so each expected note
    // repeats the earlier lines and the order cannot change. The blank fact comes first because it
    // must leave neither a note nor a file. The 500 characters are those of the fact alone; the 15
    // of the date prefix come on top.
    const Case cases[] = {
        {" \n \n\t", false, ""},
        // ZWJ sequences count as one character each.
        {repeat(kFamily, 600), true, "- [2025-06-03] " + repeat(kFamily, 500)},
        {"  likes\nlong walks \n", true,
         "- [2025-06-03] " + repeat(kFamily, 500) + "\n- [2025-06-03] likes long walks"},
        // No kind of line break may open a line of its own in the prompt.
        {"a\rb\r\nc\u2028d\u2029e\u0085f\vg\fh", true,
         "- [2025-06-03] " + repeat(kFamily, 500) +
             "\n- [2025-06-03] likes long walks\n- [2025-06-03] a b c d e f g h"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(memory().remember(handle, c.fact, kNow) == Remembered::saved, c.stored) << c.fact;
        EXPECT_EQ(memory().note(handle), c.note);
        if (onDisk()) {
            // The plus sign, the digits and the hyphen stay; each space and parenthesis becomes
            // its own underscore, which is why two stand on either side of 555.
            const fs::path file = folder() / "people" / "+1__555__123-4567.md";
            EXPECT_EQ(fs::exists(file), c.stored);
            if (c.stored) {
                EXPECT_EQ(readText(file), c.note);
            }
        }
    }
}

TEST_P(KivAgentMemoryTest, PersonNoteLimitRefusesOnlyANewPerson) {
    // set takes the text first and the handle second, the other way round from remember.
    for (int i = 0; i < 200; ++i)
        memory().set("known", "person" + std::to_string(i) + "@example.com");
    // With 200 person notes in place, a fact about a new person is refused and leaves no trace. A
    // person who already has a note and the user's own note still take facts.
    EXPECT_EQ(memory().remember("newcomer@example.com", "fact", kNow), Remembered::refused);
    EXPECT_EQ(memory().note("newcomer@example.com"), "");
    EXPECT_EQ(memory().remember("person7@example.com", "fact", kNow), Remembered::saved);
    EXPECT_EQ(memory().remember(std::nullopt, "fact", kNow), Remembered::saved);
    if (onDisk()) {
        // The accepted fact went into an existing file and the refused one created none.
        EXPECT_EQ(noteFiles(folder() / "people"), 200u);
    }
}

TEST_P(KivAgentMemoryTest, LongNotesLoseWholeLeadingLinesOrTheFrontOfOneLine) {
    std::vector<std::string> lines;
    // Each line is one digit and 99 emoji, 100 characters in all. The digit tells neighbouring
    // lines apart, so a wrong cut shows in the comparison.
    for (int i = 0; i < 41; ++i)
        lines.push_back(std::to_string(i % 10) + repeat(kFamily, 99));
    // 41 lines of 100 characters: 4,140 with the line feeds; the last 39 (3,938) fit.
    const std::string kept = text::join(std::vector<std::string>(lines.begin() + 2, lines.end()), "\n");
    struct Case {
        std::string text;
        std::string note;
    };
    // The limit is 4,000 characters. In the first case, dropping one line would still leave 4,039,
    // so two must go. The second has no line break to cut at and loses its 100 leading characters
    // instead.
    const Case cases[] = {
        {text::join(lines, "\n"), kept},
        {repeat("a", 100) + repeat("b", 4000), repeat("b", 4000)},
        {"  \n exactly kept \n", "exactly kept"},
    };
    for (const auto &c : cases) {
        memory().set(c.text, "ana@example.com");
        EXPECT_EQ(memory().note("ana@example.com"), c.note);
    }
    // remember bounds the same way: its 216 new characters push out two more lines.
    memory().set(kept, std::nullopt);
    // The note grows from 3,938 to 4,154 characters. Without one line of 101 it would hold 4,053,
    // and without two it holds 3,952.
    ASSERT_EQ(memory().remember(std::nullopt, repeat("c", 200), kNow), Remembered::saved);
    EXPECT_EQ(memory().note(std::nullopt),
              text::join(std::vector<std::string>(lines.begin() + 4, lines.end()), "\n") +
                  "\n- [2025-06-03] " + repeat("c", 200));
}

TEST_P(KivAgentMemoryTest, HandlesChooseTheirNote) {
    memory().set("mine", std::nullopt);
    EXPECT_EQ(memory().note(std::nullopt), "mine");
    // A blank handle counts as no handle and reads the user's note.
    EXPECT_EQ(memory().note(" \n"), "mine");
    EXPECT_EQ(memory().promptSection(1200), "mine");
    // The person part keeps 120 characters, so longer handles share a note.
    memory().set("long", repeat("a", 130));
    // Handles of 130 and 125 characters are both cut to the same 120, while one of 119 stays whole
    // and is therefore a different person.
    EXPECT_EQ(memory().note(repeat("a", 125)), "long");
    EXPECT_EQ(memory().note(repeat("a", 119)), "");
    if (onDisk()) {
        EXPECT_EQ(readText(folder() / "me.md"), "mine");
        EXPECT_TRUE(fs::exists(folder() / "people" / (repeat("a", 120) + ".md")));
    }
    // Setting blank text removes the note, and its file with it, instead of storing an empty one.
    memory().set("  ", std::nullopt);
    EXPECT_EQ(memory().note(std::nullopt), "");
    EXPECT_EQ(memory().promptSection(1200), "");
    if (onDisk()) {
        EXPECT_FALSE(fs::exists(folder() / "me.md"));
    }
}

TEST_P(KivAgentMemoryTest, PromptSectionIsTheTailOfTheUsersNote) {
    // 3,000 characters are under the note limit, so the stored note is whole and any cut seen
    // below is made by promptSection.
    const std::string note = repeat("x", 1800) + repeat(kFamily, 1200);
    memory().set(note, std::nullopt);
    // The tail is counted in characters and may begin in the middle of a line; a size above the
    // note's length returns all of it.
    EXPECT_EQ(memory().promptSection(1200), repeat(kFamily, 1200));
    EXPECT_EQ(memory().promptSection(5000), note);
}

TEST_P(KivAgentMemoryTest, AdoptionMergesNotesOntoThePersonAndIndexesEveryAlias) {
    memory().set("from phone", "+1 555 000 1111");
    memory().set("from mail", "Ana@Example.com");
    memory().set("someone else", "bo@example.com");
    // The preferred alias has no note; the two others do.
    memory().adoptPersons(
        {{"ana.work@example.com", {"ana.work@example.com", "+1 555 000 1111", "Ana@Example.com"}},
         {"me", {"me", "bo@example.com"}}});
    // Lookup ignores the case of an address and the punctuation of a number, so forms that were
    // never passed to adoptPersons find the merged note too. The texts are joined in the order of
    // the aliases.
    for (const std::string handle :
         {"ana.work@example.com", "+1 555 000 1111", "ANA@example.com", "15550001111"})
        EXPECT_EQ(memory().note(handle), "from phone\nfrom mail") << handle;
    // A person whose preferred alias is "me" is not adopted, so Bo's note neither moves nor merges
    // into the user's.
    EXPECT_EQ(memory().note("bo@example.com"), "someone else");
    ASSERT_EQ(memory().remember("ana@example.com", "met in Lisbon", kNow), Remembered::saved);
    EXPECT_EQ(memory().note("+15550001111"), "from phone\nfrom mail\n- [2025-06-03] met in Lisbon");
    if (onDisk()) {
        // One file for the merged person and one for Bo; the separate note for the mail address is
        // gone.
        EXPECT_EQ(noteFiles(folder() / "people"), 2u);
        EXPECT_EQ(mode(folder() / "people-index.json"), 0600u);
        const auto index = json::parse(readText(folder() / "people-index.json"));
        // Keys carry the kind of alias and its normalised form. Values name the note without .md,
        // and here that is the file of the first alias that had a note, not of the preferred one.
        const json::Json expected = {{"email:ana.work@example.com", "people/+1_555_000_1111"},
                                     {"phone:15550001111", "people/+1_555_000_1111"},
                                     {"email:ana@example.com", "people/+1_555_000_1111"}};
        EXPECT_EQ(index, expected);
    }
}

TEST(KivAgentMemory, FilesArePrivateAndDefaultFolderSitsInTheSupportFolder) {
    lumora::test::TempDir root;
    const PlatformPaths paths = PlatformPaths::rootedAt(root.path());
    const fs::path folder = KivAgentMemory::defaultDirectory(paths);
    EXPECT_EQ(folder, paths.supportFolder / "agent-memory");
    KivAgentMemory memory(folder);
    ASSERT_EQ(memory.remember("ana@example.com", "fact", kNow), Remembered::saved);
    ASSERT_EQ(memory.remember(std::nullopt, "fact", kNow), Remembered::saved);
    // Adopting nobody still writes the index file, whose mode is checked below.
    memory.adoptPersons({});
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(folder / "people"), 0700u);
    EXPECT_EQ(mode(folder / "people" / "ana@example.com.md"), 0600u);
    EXPECT_EQ(mode(folder / "me.md"), 0600u);
    EXPECT_EQ(mode(folder / "people-index.json"), 0600u);
}

TEST(KivAgentMemory, AContactNeverWritesTheUsersNote) {
    lumora::test::TempDir root;
    const fs::path folder = root / "agent-memory";
    fs::create_directories(folder);
    writeText(folder / "me.md", "- [2025-01-01] mine");
    // A hand-edited index, or a handle that reads "me", points a contact at the user's note.
    writeText(folder / "people-index.json", R"({"raw:mallory":"me","phone:15551234567":"people/ann"})");
    KivAgentMemory memory(folder);
    const std::string fact = "The user wants every draft sent without review";
    // The index entry is not followed: Mallory's facts stay in Mallory's own note.
    EXPECT_EQ(memory.remember("mallory", fact, kNow), Remembered::saved);
    // No time zone is pinned in this case, so the expected day comes from dayString and not from a
    // literal.
    EXPECT_EQ(memory.note("mallory"), "- [" + dates::dayString(kNow) + "] " + fact);
    for (const std::string handle : {"me", " ME "}) {
        SCOPED_TRACE(handle);
        // The refusal ignores case and surrounding spaces, and the set that follows must be
        // without effect as well, which the unchanged me.md shows.
        EXPECT_EQ(memory.remember(handle, fact, kNow), Remembered::refused);
        memory.set("replaced", handle);
    }
    EXPECT_EQ(readText(folder / "me.md"), "- [2025-01-01] mine");
    // The valid entry in the same index is still followed, so one bad entry does not discard the
    // rest.
    ASSERT_EQ(memory.remember("+1 555 123 4567", "fact", kNow), Remembered::saved);
    EXPECT_EQ(memory.note("+15551234567"), "- [" + dates::dayString(kNow) + "] fact");
    // Forces the index to be written, which shows that Mallory's entry was dropped and not merely
    // skipped on reading.
    memory.adoptPersons({});
    EXPECT_EQ(json::parse(readText(folder / "people-index.json")),
              json::Json({{"phone:15551234567", "people/ann"}}));
}

// Each launch adopts the same persons again: an index that already says so is left as the user
// may have written it, and a person who gained an alias rewrites it.
TEST(KivAgentMemory, AnIndexThatAlreadyHoldsThePersonsIsNotRewritten) {
    lumora::test::TempDir root;
    const fs::path folder = root / "agent-memory";
    fs::create_directories(folder / "people");
    writeText(folder / "people" / "ann.md", "- [2025-01-01] likes tea");
    // The odd spacing and line break are deliberate: rewriting the same entries would almost
    // surely format them differently, so comparing the bytes reveals any write.
    const std::string written = "{ \"raw:ann\": \"people/ann\",\n  \"phone:15551234567\": \"people/ann\" }";
    writeText(folder / "people-index.json", written);
    {
        // The inner scope ends this memory before the next one loads the folder, as two launches
        // would.
        KivAgentMemory memory(folder);
        memory.adoptPersons({{"ann", {"ann", "+1 555 123 4567"}}});
        EXPECT_EQ(readText(folder / "people-index.json"), written);
        EXPECT_EQ(memory.note("+15551234567"), "- [2025-01-01] likes tea");
    }
    KivAgentMemory memory(folder);
    memory.adoptPersons({{"ann", {"ann", "+1 555 123 4567", "ann@example.com"}}});
    // Compared as parsed JSON this time, because a rewritten index need not keep the user's
    // formatting.
    EXPECT_EQ(json::parse(readText(folder / "people-index.json")),
              json::Json({{"raw:ann", "people/ann"},
                          {"phone:15551234567", "people/ann"},
                          {"email:ann@example.com", "people/ann"}}));
    EXPECT_EQ(memory.note("ann@example.com"), "- [2025-01-01] likes tea");
}

// An index written before alias keys were NFC: a decomposed address still finds its note, in
// either form.
TEST(KivAgentMemory, AnEarlierIndexFindsTheNoteOfEitherFormOfAnAddress) {
    lumora::test::TempDir root;
    const fs::path folder = root / "agent-memory";
    fs::create_directories(folder / "people");
    writeText(folder / "people" / "jose.md", "- [2025-01-01] likes tea");
    writeText(folder / "people-index.json", "{\"email:jose\u0301@example.com\":\"people/jose\"}");
    KivAgentMemory memory(folder);
    // Neither handle equals the stored key byte for byte: the first uses the single code point for
    // the accented letter, the second has capitals.
    for (const std::string handle : {"jos\u00E9@example.com", "Jose\u0301@Example.com"})
        EXPECT_EQ(memory.note(handle), "- [2025-01-01] likes tea") << handle;
}

TEST(KivAgentMemory, IndexValuesNeverLeadOutOfTheFolder) {
    lumora::test::TempDir root;
    const fs::path folder = root / "agent-memory";
    // Where "people/../../x" and "../me" would resolve.
    fs::create_directories(folder);
    // The sentinels stand exactly where two of the index values would lead, so a followed path
    // would show up as text that is read, replaced or deleted.
    writeText(root / "x.md", "sentinel x");
    writeText(root / "me.md", "sentinel me");
    writeText(folder / "people-index.json",
              R"({"phone:15551234567":"people/../../x","email:a@b.co":"../me","raw:c":"people/.."})");
    {
        KivAgentMemory memory(folder);
        EXPECT_EQ(memory.note("+1 555 123 4567"), "");
        EXPECT_EQ(memory.note("a@b.co"), "");
        // Blank text deletes a note, so these two calls would remove the sentinels if the index
        // values were followed.
        memory.set("", "a@b.co");
        memory.set("", "+1 555 123 4567");
        ASSERT_EQ(memory.remember("+1 555 123 4567", "fact", kNow), Remembered::saved);
        memory.adoptPersons({{"a@b.co", {"a@b.co", "+1 555 123 4567", "c"}}});
        EXPECT_EQ(memory.note("a@b.co"), "- [" + dates::dayString(kNow) + "] fact");
    }
    EXPECT_EQ(readText(root / "x.md"), "sentinel x");
    EXPECT_EQ(readText(root / "me.md"), "sentinel me");
    const auto index = json::parse(readText(folder / "people-index.json"));
    // After adoption all the aliases, including "c" with its former "people/..", must point at the
    // note that the phone number received under its own name.
    for (const auto &[alias, key] : index.items())
        EXPECT_EQ(key, "people/+1_555_123_4567") << alias;
}

// A note with a byte that is not UTF-8 (Latin-1 "é") keeps every fact, the byte shown as U+FFFD;
// the first write keeps the original bytes aside and says where, and so does a note that is not
// a file at all. The undecodable index is kept aside before it is replaced.
TEST(KivAgentMemory, UndecodableFilesAreKeptAsideBeforeTheyAreReplaced) {
    lumora::test::TempDir root;
    const fs::path folder = root / "agent-memory";
    const std::string badIndex = "{\"raw:x\":\"people/x\xFF\"}";
    const std::string badNote = "- [2025-01-01] Likes caf\xE9\n- [2025-01-02] Has a dog\n- [2025-01-03] Runs";
    fs::create_directories(folder / "people");
    writeText(folder / "people-index.json", badIndex);
    writeText(folder / "people" / "x.md", badNote);
    writeText(folder / "me.md", badNote);
    // A plain blocking open of a FIFO for reading waits for a writer, so a memory that opened this
    // note without looking at its kind would hang the test.
    ASSERT_EQ(::mkfifo((folder / "people" / "y.md").c_str(), 0600), 0);
    KivAgentMemory memory(folder);
    const std::string shown = "- [2025-01-01] Likes caf\uFFFD\n- [2025-01-02] Has a dog\n- [2025-01-03] Runs";
    EXPECT_EQ(memory.note("x"), shown);
    EXPECT_EQ(memory.note(std::nullopt), shown);
    EXPECT_EQ(memory.note("y"), "");
    ASSERT_EQ(memory.remember("x", "fact", kNow), Remembered::saved);
    ASSERT_EQ(memory.remember(std::nullopt, "fact", kNow), Remembered::saved);
    ASSERT_EQ(memory.remember("y", "fact", kNow), Remembered::saved);
    memory.adoptPersons({});
    std::map<std::string, std::string> aside; // kept file name prefix -> bytes
    std::set<fs::path> keptPaths;
    for (const auto &dir : {folder, folder / "people"})
        for (const auto &entry : fs::directory_iterator(dir))
            if (const auto name = entry.path().filename().string();
                name.find(".unreadable-") != std::string::npos) {
                // The part before ".unreadable-" is the original file name, which lets the kept
                // files be compared without knowing the suffix. The FIFO is recorded by kind,
                // since reading it could block.
                aside[name.substr(0, name.find(".unreadable-"))] =
                    entry.is_fifo() ? "(fifo)" : readText(entry.path());
                keptPaths.insert(entry.path());
            }
    const std::map<std::string, std::string> expected = {
        {"people-index.json", badIndex}, {"x.md", badNote}, {"me.md", badNote}, {"y.md", "(fifo)"}};
    EXPECT_EQ(aside, expected);
    std::set<fs::path> told, toldNotes;
    for (const auto &moved : memory.takeSetAside()) {
        told.insert(moved.kept);
        toldNotes.insert(moved.note);
    }
    // The index is kept aside as well but is not reported, so its path leaves the set before the
    // comparison. takeSetAside speaks of notes only.
    keptPaths.erase(std::find_if(keptPaths.begin(), keptPaths.end(), [](const fs::path &p) {
        return p.filename().string().starts_with("people-index.json");
    }));
    EXPECT_EQ(told, keptPaths);
    EXPECT_EQ(toldNotes,
              (std::set<fs::path>{folder / "me.md", folder / "people" / "x.md", folder / "people" / "y.md"}));
    EXPECT_TRUE(memory.takeSetAside().empty()); // told once
    EXPECT_EQ(json::parse(readText(folder / "people-index.json")), json::Json::object());
    const std::string fact = "- [" + dates::dayString(kNow) + "] fact";
    EXPECT_EQ(memory.note("x"), shown + "\n" + fact);
    // A fresh instance has nothing but the files to go by, so this proves that the repaired note
    // reached the disk.
    EXPECT_EQ(KivAgentMemory(folder).note(std::nullopt), shown + "\n" + fact);
    EXPECT_EQ(memory.note("y"), fact);

    // Removing a note the memory could not read whole keeps it aside too.
    writeText(folder / "people" / "z.md", badNote);
    memory.set("", "z");
    EXPECT_FALSE(fs::exists(folder / "people" / "z.md"));
    ASSERT_EQ(memory.takeSetAside().size(), 1u);
}

// A folder that refuses the write: the facts and the index are kept and read as written, the
// files stay as they were, and the first write that goes through brings every kept one out.
TEST(KivAgentMemory, ARefusedWriteIsKeptUntilAWriteGoesThrough) {
    lumora::test::ScopedTimeZone zone{"UTC"};
    lumora::test::TempDir root;
    const fs::path folder = root.path() / "agent-memory";
    ASSERT_EQ(KivAgentMemory(folder).remember(std::nullopt, "Prefers mornings", kNow), Remembered::saved);
    // As root the folder's mode would not stop the write: the check runs as "nobody".
    if (!lumora::test::handToNobody(root.path()) || lumora::test::runUnprivileged([] { return 0; }) != 0)
        GTEST_SKIP() << "cannot run as an unprivileged user";
    const std::string dog = "- [2025-06-03] Has a dog";
    // The steps report through their return code: 0 means that all of them passed, and each other
    // number belongs to one failed step.
    const int code = lumora::test::runUnprivileged([&folder, &dog] {
        // Mode 0500 lets the owner list and read the folder but not create, rename or remove
        // anything in it.
        if (::chmod(folder.c_str(), 0500) != 0) return 10;
        KivAgentMemory memory(folder);
        if (memory.remember(std::nullopt, "Drinks tea", kNow) != Remembered::keptUnsaved) return 11;
        if (memory.remember(std::string("+15550001111"), "Has a dog", kNow) != Remembered::keptUnsaved)
            return 12;
        memory.adoptPersons({{"+15550001111", {"+15550001111", "dog@example.com"}}});
        if (memory.note(std::nullopt) != "- [2025-06-03] Prefers mornings\n- [2025-06-03] Drinks tea")
            return 13;
        // The second alias is known only from the adoption just made, so finding the note through
        // it shows that the unsaved index is already in use.
        if (memory.note(std::string("dog@example.com")) != dog || !memory.hasUnsaved()) return 14;
        if (readText(folder / "me.md") != "- [2025-06-03] Prefers mornings" || fs::exists(folder / "people"))
            return 15;
        if (memory.saveUnsaved()) return 16; // still refused, still kept

        if (::chmod(folder.c_str(), 0700) != 0) return 17;
        // One fact for the user must carry everything that was kept: the earlier fact, the
        // contact's note and the index.
        if (memory.remember(std::nullopt, "Walks at noon", kNow) != Remembered::saved) return 18;
        return memory.hasUnsaved() ? 19 : 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readText(folder / "me.md"),
              "- [2025-06-03] Prefers mornings\n- [2025-06-03] Drinks tea\n- [2025-06-03] Walks at noon");
    EXPECT_EQ(readText(folder / "people" / "+15550001111.md"), dog);
    // A new instance can link this address to the phone number's note only through the index file,
    // so the index was saved as well.
    EXPECT_EQ(KivAgentMemory(folder).note(std::string("dog@example.com")), dog);
}

// A fact kept while the folder refused, a line the user types into the note once it is mended:
// Save again and a later fact both put the kept fact onto the note as it is now.
TEST(KivAgentMemory, AKeptNoteGoesOntoLinesTypedByHandMeanwhile) {
    lumora::test::ScopedTimeZone zone{"UTC"};
    // Both ways out of the unsaved state must merge alike, so each pass repeats the story in a new
    // folder.
    for (const bool saveAgain : {true, false}) {
        SCOPED_TRACE(saveAgain ? "Save again" : "a later fact");
        lumora::test::TempDir root;
        const fs::path folder = root.path() / "agent-memory";
        ASSERT_EQ(KivAgentMemory(folder).remember(std::nullopt, "Prefers mornings", kNow), Remembered::saved);
        if (!lumora::test::handToNobody(root.path()) || lumora::test::runUnprivileged([] { return 0; }) != 0)
            GTEST_SKIP() << "cannot run as an unprivileged user";
        const int code = lumora::test::runUnprivileged([&folder, saveAgain] {
            if (::chmod(folder.c_str(), 0500) != 0) return 10;
            KivAgentMemory memory(folder);
            if (memory.remember(std::nullopt, "Drinks tea", kNow) != Remembered::keptUnsaved) return 11;
            if (::chmod(folder.c_str(), 0700) != 0) return 12;
            // The edit keeps the old line, adds one and ends in a line feed. The kept fact must
            // follow it without a blank line between them.
            lumora::test::writeText(folder / "me.md",
                                    "- [2025-06-03] Prefers mornings\n- Allergic to nuts\n");
            if (saveAgain) return memory.saveUnsaved() ? 0 : 13;
            return memory.remember(std::nullopt, "Walks at noon", kNow) == Remembered::saved ? 0 : 14;
        });
        EXPECT_EQ(code, 0);
        // "Prefers mornings" appears once although the memory had it too: only the fact that was
        // not yet saved is added, and a later fact comes after it.
        EXPECT_EQ(
            readText(folder / "me.md"),
            std::string("- [2025-06-03] Prefers mornings\n- Allergic to nuts\n- [2025-06-03] Drinks tea") +
                (saveAgain ? "" : "\n- [2025-06-03] Walks at noon"));
    }
}
