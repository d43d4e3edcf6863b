// The brevane tool, used as a new user would - wrong paths, swapped arguments, damaged files -
// in a temporary home: a mistake costs nothing (no other database changed, no folder's mode
// changed, no empty corpus left, no copy left behind) and every error says what went wrong.
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/sources/SQLiteDB.hpp"
#include "tests/support/Folders.hpp"
#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;
using lumora::test::fixturePath;
using lumora::test::readText;
using lumora::test::runSqlScript;
using lumora::test::shellQuoted;
using lumora::test::TempDir;

namespace {

// The exit code starts at -1, which no finished process reports. The two streams stay apart
// because the tests judge the wording of errors by stderr alone.
struct ToolResult {
    int exitCode = -1;
    std::string out, err;
};

class BrevaneTool : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so a test may damage or replace its chat.db
    // without touching the next one's.
    void SetUp() override {
        runSqlScript(chat(), readText(fixturePath("sources/messages_schema.sql")) +
                                 readText(fixturePath("sources/messages_edge_cases.sql")));
    }
    fs::path chat() const { return home / "chat.db"; }
    // Must stay in step with the XDG_CACHE_HOME that tool() sets, since both spell out the .cache
    // folder of the temporary home.
    fs::path base() const { return home / ".cache" / "lumora-kiv" / "tmp"; }

    // The tool in the temporary home: its copies, config and data stay there.
    ToolResult tool(const std::string &arguments) const {
        // The same file serves each run, and the shell's 2> empties it first, so err holds the
        // messages of one run and not those of earlier ones.
        const fs::path errFile = home / "stderr.txt";
        const std::string h = home.path().string();
        // The arguments go into the shell line unquoted, so one string can carry several words or
        // even a redirection. Callers therefore pass paths through shellQuoted.
        const std::string command = "HOME='" + h + "' XDG_CACHE_HOME='" + h + "/.cache' XDG_CONFIG_HOME='" +
                                    h + "/.config' XDG_DATA_HOME='" + h + "/.local/share' '" +
                                    LUMORA_BIN_DIR + "/brevane' " + arguments + " 2>'" + errFile.string() +
                                    "'";
        const auto result = lumora::test::runShell(command);
        ToolResult run{result.exitCode, result.out, {}};
        run.err = readText(errFile);
        return run;
    }

    TempDir home;
};

// The mask 07777 keeps the setuid, setgid and sticky bits along with the permissions. With 0777 a
// folder of mode 01777 would read as 0777 and a lost sticky bit would go unnoticed. The struct is
// zeroed beforehand, so a path that cannot be read gives 0, which matches no mode expected here.
unsigned modeOf(const fs::path &p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Puts both the access and the modification time the given number of seconds before now. A
// symbolic link would itself be dated, not its target.
void setAge(const fs::path &p, double seconds) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

} // namespace

// A mistake in the arguments exits with 2, while a well-formed command that fails on its files
// exits with 1. The cases cover words and a lone dash where a number belongs, values out of range
// (0 and -5), an unknown option and an option with no value after it.
TEST_F(BrevaneTool, BadArgumentsNameTheOptionWithTheUsageLine) {
    const fs::path corpus = home / "corpus.sqlite";
    struct Case {
        std::string arguments;
        std::string named;
    } cases[] = {
        {"sync --messages " + shellQuoted(chat()) + " --corpus " + shellQuoted(corpus) + " --lookback abc",
         "--lookback"},
        {"search --corpus " + shellQuoted(corpus) + " --limit - lunch", "--limit"},
        {"search --corpus " + shellQuoted(corpus) + " --limit 0 lunch", "--limit"},
        {"sync --messages " + shellQuoted(chat()) + " --corpus " + shellQuoted(corpus) + " --frobnicate",
         "--frobnicate"},
        {"threads --corpus " + shellQuoted(corpus) + " --json --min-group x", "--min-group"},
        {"read-imessage " + shellQuoted(chat()) + " --lookback -5", "--lookback"},
        {"search --corpus", "--corpus"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        auto run = tool(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(contains(run.err, c.named)) << run.err;
        EXPECT_TRUE(contains(run.err, "usage: brevane ")) << run.err;
    }
    // One check after the loop is enough: the runs share one home, so a corpus made by one of them
    // would still be there.
    EXPECT_FALSE(fs::exists(corpus));
}

TEST_F(BrevaneTool, ReadOnlyCommandsNeverMakeACorpus) {
    // The parent folder is missing too, so the checks can also catch a command that makes the
    // folder and then fails.
    const fs::path missing = home / "typo" / "corpus.sqlite";
    for (const std::string &arguments :
         {"search --corpus " + shellQuoted(missing) + " lunch",
          "threads --corpus " + shellQuoted(missing) + " --json",
          "query --corpus " + shellQuoted(missing) + " '{\"entity\":\"people\"}'"}) {
        SCOPED_TRACE(arguments);
        auto run = tool(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(contains(run.err, "no corpus at " + missing.string())) << run.err;
        EXPECT_FALSE(fs::exists(home / "typo"));
    }
    // A sync from a Messages database that is not there makes nothing either.
    auto run = tool("sync --messages " + shellQuoted(home / "nope.db") + " --corpus " + shellQuoted(missing));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "no Messages database at")) << run.err;
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(BrevaneTool, ACorpusOnASourceIsRefusedBeforeAnythingOpens) {
    const std::string before = readText(chat());
    fs::create_symlink(chat(), home / "link.db");
    // Three spellings of one file: the plain path, a symbolic link and a path with a dot in it.
    // Comparing the paths as text would catch only the first.
    for (const fs::path &corpus : {chat(), home / "link.db", home / "." / "chat.db"}) {
        SCOPED_TRACE(corpus);
        for (const char *command : {"sync", "analyze"}) {
            auto run = tool(std::string(command) + " --messages " + shellQuoted(chat()) + " --corpus " +
                            shellQuoted(corpus));
            EXPECT_EQ(run.exitCode, 2) << run.err;
            EXPECT_TRUE(contains(run.err, "is the source database")) << run.err;
        }
    }
    EXPECT_EQ(readText(chat()), before); // not a byte changed
    // The comparison above reads the main file only. In WAL mode SQLite writes changes to a -wal
    // file beside it first, so that is checked separately.
    EXPECT_FALSE(fs::exists(chat().string() + "-wal"));
}

TEST_F(BrevaneTool, AForeignLogBesideTheCorpusIsRefusedAndChangesNothing) {
    const fs::path corpus = home / "c" / "corpus.sqlite";
    ASSERT_EQ(tool("sync --messages " + shellQuoted(chat()) + " --corpus " + shellQuoted(corpus)).exitCode,
              0);
    {
        // A log of another database, left where the corpus's would be.
        const fs::path other = home / "other.sqlite";
        brevane::SQLiteDB writer(other.string(), false);
        // With automatic checkpoints off, the new table and row stay in the log instead of being
        // moved into the main file, so there is a filled log to copy.
        writer.execute("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE big (x);"
                       "INSERT INTO big VALUES (1);");
        // Copied while the writer is still open, because SQLite checkpoints and deletes the log
        // when the last connection closes.
        fs::copy_file(other.string() + "-wal", corpus.string() + "-wal");
    }
    // Taken after the first sync and with the foreign log in place, so a difference later can only
    // come from the second sync.
    const std::string before = readText(corpus);
    auto run = tool("sync --messages " + shellQuoted(chat()) + " --corpus " + shellQuoted(corpus));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, corpus.string())) << run.err;
    EXPECT_EQ(readText(corpus), before);
}

TEST_F(BrevaneTool, AStickyFolderKeepsItsMode) {
    const fs::path shared = home / "shared";
    // The mode is set by a separate chmod because the mode of a newly made folder is cut by the
    // umask, and chmod's is not.
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const fs::path corpus = shared / "corpus.sqlite";
    EXPECT_EQ(tool("sync --messages " + shellQuoted(chat()) + " --corpus " + shellQuoted(corpus)).exitCode,
              0);
    // A reading command is run as well, since opening the corpus could touch the folder's mode
    // just as making it could.
    EXPECT_EQ(tool("search --corpus " + shellQuoted(corpus) + " hello").exitCode, 0);
    EXPECT_EQ(modeOf(shared), 01777u);
}

TEST_F(BrevaneTool, ASyncFirstSweepsCopiesAKilledSyncLeft) {
    fs::create_directories(base());
    const fs::path left = base() / ("lumora-db-copy-v1-" + brevane::makeUUID());
    const fs::path held = base() / ("lumora-db-copy-v1-" + brevane::makeUUID()); // a running reader's
    for (const auto &copy : {left, held}) {
        fs::create_directory(copy);
        fs::copy_file(chat(), copy / "chat.db");
    }
    // Must follow the copying, because adding a file to a folder renews its modification time. The
    // folder is now 7 * 3600 = 25200 seconds old, while the held one keeps its fresh time and has
    // to survive.
    setAge(left, 7 * 3600);
    EXPECT_EQ(
        tool("sync --messages " + shellQuoted(chat()) + " --corpus " + shellQuoted(home / "corpus.sqlite"))
            .exitCode,
        0);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(held / "chat.db"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(base()))
        ++entries;
    // The one entry is the held copy, so this also shows that the sync removed the copy it made
    // for itself.
    EXPECT_EQ(entries, 1u);
    // The test made this folder with default permissions, commonly 0755, so the sync has to narrow
    // an existing folder too.
    EXPECT_EQ(modeOf(base()), 0700u);
}

TEST_F(BrevaneTool, ErrorsSayWhichFileIsDamaged) {
    const fs::path corpus = home / "corpus.sqlite";
    ASSERT_EQ(tool("sync --messages " + shellQuoted(chat()) + " --corpus " + shellQuoted(corpus)).exitCode,
              0);
    // Overwrites the 16 bytes with which an SQLite file identifies itself. The length stays the
    // same, so the file is whole in size but no longer recognised as a database.
    auto damage = [](const fs::path &p) {
        std::string bytes = readText(p);
        bytes.replace(0, 16, std::string(16, '#'));
        lumora::test::writeText(p, bytes);
    };
    // The damage goes to a second copy, as the intact chat.db is needed below, where the corpus
    // must be the only damaged file.
    const fs::path damagedChat = home / "damaged.db";
    fs::copy_file(chat(), damagedChat);
    damage(damagedChat);
    auto fromChat = tool("sync --messages " + shellQuoted(damagedChat) + " --corpus " + shellQuoted(corpus));
    EXPECT_EQ(fromChat.exitCode, 1);
    EXPECT_TRUE(contains(fromChat.err, "the copy of the Messages database")) << fromChat.err;

    damage(corpus);
    auto fromCorpus = tool("sync --messages " + shellQuoted(chat()) + " --corpus " + shellQuoted(corpus));
    EXPECT_EQ(fromCorpus.exitCode, 1);
    EXPECT_TRUE(contains(fromCorpus.err, corpus.string())) << fromCorpus.err;
    EXPECT_NE(fromChat.err, fromCorpus.err);
}

// Output the disk cuts is a failure: the exit code says so, not a short file that looks whole.
TEST_F(BrevaneTool, OutputThatCannotBeWrittenWholeFails) {
    const fs::path corpus = home / "corpus.sqlite";
    ASSERT_EQ(tool("sync --messages " + shellQuoted(chat()) + " --corpus " + shellQuoted(corpus)).exitCode,
              0);
    // The same command first succeeds with its output captured, so the failure below can only come
    // from where the output goes.
    EXPECT_EQ(tool("threads --corpus " + shellQuoted(corpus) + " --json").exitCode, 0);
    // On Linux, /dev/full refuses writes with the error of a full disk, so no real disk has to be
    // filled.
    const auto cut = tool("threads --corpus " + shellQuoted(corpus) + " --json >/dev/full");
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_TRUE(contains(cut.err, "could not be written whole")) << cut.err;
}

TEST_F(BrevaneTool, HelpExitsZero) {
    EXPECT_EQ(tool("--help").exitCode, 0);
    for (const char *bench : {"bench_corpus_sync", "bench_corpus_projection"}) {
        const fs::path binary = fs::path(LUMORA_BIN_DIR) / bench;
        // The benchmarks may not have been built, and a missing one is passed over without failing
        // the test.
        if (!fs::exists(binary)) continue;
        // std::system returns a wait status and not a plain exit code, but 0 still means a normal
        // exit with code 0.
        EXPECT_EQ(std::system(("'" + binary.string() + "' --help >/dev/null").c_str()), 0) << bench;
    }
}
