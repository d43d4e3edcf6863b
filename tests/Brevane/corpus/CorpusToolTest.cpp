// The developer tool's corpus commands, run as a user would (skipped when the tool is not built).
#include "tests/support/TestSupport.hpp"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

using namespace lumora::test;
namespace fs = std::filesystem;

namespace {
// Merges stderr into the output, so error messages show up in failed checks. The exit status is
// dropped, so callers judge by the text alone. If the pipe cannot be opened, the result is empty.
std::string run(const std::string &command) {
    std::string output;
    if (FILE *pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        // fgets returns at most 511 characters at a time; appending the pieces puts longer lines
        // together again.
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        ::pclose(pipe);
    }
    return output;
}
} // namespace

TEST(CorpusTool, SyncTwiceThenSearch) {
    fs::path tool = fs::path(LUMORA_BIN_DIR) / "brevane";
    if (!fs::exists(tool)) GTEST_SKIP() << "brevane tool not built";
    TempDir dir;
    runSqlScript(dir / "chat.db", readText(fixturePath("sources/messages_schema.sql")) +
                                      readText(fixturePath("sources/messages_edge_cases.sql")));
    std::string sync = tool.string() + " sync --messages '" + (dir / "chat.db").string() + "' --corpus '" +
                       (dir / "corpus" / "corpus.sqlite").string() + "'";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // One of the 13 messages seen adds no row.
    EXPECT_EQ(run(sync).rfind("12 inserted, 13 seen", 0), 0u);
    // Zero seen, and not 13 again, shows that the second run carries on from where the first one
    // ended.
    EXPECT_EQ(run(sync).rfind("0 inserted, 0 seen", 0), 0u);
    std::string found = run(tool.string() + " search --corpus '" +
                            (dir / "corpus" / "corpus.sqlite").string() + "' in two chats");
    EXPECT_NE(found.find("in two chats"), std::string::npos) << found;
    EXPECT_NE(found.find("1 hits"), std::string::npos) << found;
}
