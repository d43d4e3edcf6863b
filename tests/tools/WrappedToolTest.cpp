// `brevane wrapped` as a user would run it: the page lands where asked, privately, and a wrong
// argument names itself without touching the corpus.
#include "tests/support/Folders.hpp"
#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;
using lumora::test::fixturePath;
using lumora::test::readText;
using lumora::test::runShell;
using lumora::test::shellQuoted;
using lumora::test::TempDir;

namespace {

// Each test starts in a temporary home of its own, where SetUp builds a Messages database from the
// schema and edge-case fixtures and syncs it into a corpus. tool() then runs the built binary
// through the shell with HOME and the XDG folders inside that home, and hands back exit code and
// stderr as a WrappedRun. The tests run the wrapped command on that corpus and check the page, its
// file mode or the error text.
struct WrappedRun {
    int exitCode;
    std::string err;
};

class WrappedTool : public ::testing::Test {
  protected:
    void SetUp() override {
        lumora::test::runSqlScript(home / "chat.db",
                                   readText(fixturePath("sources/messages_schema.sql")) +
                                       readText(fixturePath("sources/messages_edge_cases.sql")));
        // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
        // with a corpus that was not filled.
        ASSERT_EQ(
            tool("sync --messages " + shellQuoted(home / "chat.db") + " --corpus " + shellQuoted(corpus()))
                .exitCode,
            0);
    }
    fs::path corpus() const { return home / "corpus.sqlite"; }
    WrappedRun tool(const std::string &arguments) const {
        // Each run overwrites the same stderr.txt, so it is read back before the next run starts.
        // Standard output is dropped.
        const fs::path err = home / "stderr.txt";
        const std::string h = home.path().string();
        const auto result =
            runShell("HOME='" + h + "' XDG_CACHE_HOME='" + h + "/.cache' XDG_CONFIG_HOME='" + h +
                     "/.config' XDG_DATA_HOME='" + h + "/.local/share' '" + LUMORA_BIN_DIR + "/brevane' " +
                     arguments + " >/dev/null 2>'" + err.string() + "'");
        return {result.exitCode, readText(err)};
    }
    TempDir home;
};

} // namespace

TEST_F(WrappedTool, WritesAPrivatePage) {
    // Nothing here makes the out folder, so the command has to create it before it can write the
    // page.
    const fs::path page = home / "out" / "2001.html";
    ASSERT_EQ(
        tool("wrapped --corpus " + shellQuoted(corpus()) + " --year 2001 --tz UTC --out " + shellQuoted(page))
            .exitCode,
        0);
    const std::string html = readText(page);
    EXPECT_NE(html.find("<p class=\"eyebrow\">Jan 1, 2001 — Dec 31, 2001</p>"), std::string::npos);
    EXPECT_NE(html.find("id=\"archetype\""), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(page.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
}

// A year the corpus has no message in gets the cover that says so and no archetype card.
TEST_F(WrappedTool, AnEmptyYearSaysSo) {
    const fs::path page = home / "1999.html";
    ASSERT_EQ(
        tool("wrapped --corpus " + shellQuoted(corpus()) + " --year 1999 --tz UTC --out " + shellQuoted(page))
            .exitCode,
        0);
    const std::string html = readText(page);
    EXPECT_NE(html.find("No texts in 1999, so there is nothing to wrap."), std::string::npos);
    EXPECT_EQ(html.find("id=\"archetype\""), std::string::npos);
}

TEST_F(WrappedTool, BadArgumentsNameThemselvesAndLeaveTheCorpus) {
    const std::string before = readText(corpus());
    const fs::path page = home / "page.html";
    struct Case {
        std::string arguments, named;
    };
    // Each case pairs the arguments with the option that stderr has to name. The last one points
    // --out at the corpus itself.
    const Case cases[] = {
        {"--year 2025 --tz Mars/Olympus --out " + shellQuoted(page), "--tz"},
        {"--year 0 --out " + shellQuoted(page), "--year"},
        {"--year 10000 --out " + shellQuoted(page), "--year"},
        {"--year 2025", "--out"},
        {"--year 2025 --out " + shellQuoted(corpus()), "--out"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const WrappedRun run = tool("wrapped --corpus " + shellQuoted(corpus()) + " " + c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: brevane wrapped"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(page));
    // Comparing the whole file shows that no run wrote to the corpus, not even the one that named
    // it as --out.
    EXPECT_EQ(readText(corpus()), before);
}
