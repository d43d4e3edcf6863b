// End-to-end: the brevane tool runs a whole analysis over fixture databases, then lists the
// threads and answers agent queries on the corpus it built; each output is compared with a
// golden file (person ids, which are random, replaced by their order of appearance). Set
// LUMORA_UPDATE_GOLDEN=1 to rewrite the golden files.
#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <sys/wait.h>

namespace {

using lumora::test::fixturePath;
using lumora::test::readText;
using lumora::test::runSqlScript;

struct GoldenRun {
    int exitCode = -1;
    std::string out;
};

GoldenRun brevaneTool(const std::string &arguments, const std::filesystem::path &errFile) {
    // The POSIX locale keeps the people sort the same on every machine.
    const std::string command = std::string("LC_ALL=C '") + LUMORA_BIN_DIR + "/brevane' " + arguments +
                                " 2>'" + errFile.string() + "'";
    const auto result = lumora::test::runShell(command);
    return GoldenRun{result.exitCode, result.out};
}

// Person ids are fresh UUIDs on every run; the test harness names them by first appearance.
std::string normalizeIDs(const std::string &text) {
    static const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    std::map<std::string, std::string> seen;
    std::string out;
    auto begin = std::sregex_iterator(text.begin(), text.end(), uuid);
    std::size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        out.append(text, last, static_cast<std::size_t>(it->position()) - last);
        auto [entry, fresh] = seen.try_emplace(it->str(), "person-" + std::to_string(seen.size() + 1));
        out += entry->second;
        last = static_cast<std::size_t>(it->position() + it->length());
    }
    out.append(text, last);
    return out;
}

void expectGolden(const std::string &name, const std::string &actual) {
    const auto path = fixturePath("threads/" + name);
    if (std::getenv("LUMORA_UPDATE_GOLDEN")) lumora::test::writeText(path, actual);
    EXPECT_EQ(actual, readText(path)) << name;
}

class AnalyzeRun : public ::testing::Test {
  protected:
    void SetUp() override {
        runSqlScript(dir / "chat.db", readText(fixturePath("sources/messages_schema.sql")));
        runSqlScript(dir / "chat.db", readText(fixturePath("threads/chat.sql")));
        std::filesystem::create_directories(dir / "contacts" / "Sources" / "A");
        const auto book = dir / "contacts" / "Sources" / "A" / "AddressBook-v22.abcddb";
        runSqlScript(book, readText(fixturePath("contacts/schema.sql")));
        runSqlScript(book, readText(fixturePath("threads/contacts.sql")));
        std::filesystem::create_directories(dir / "whatsapp");
        for (const char *db : {"ChatStorage", "CallHistory", "ContactsV2"})
            runSqlScript(dir / "whatsapp" / (std::string(db) + ".sqlite"),
                         readText(fixturePath(std::string("whatsapp/") + db + ".sql")));
    }

    std::string corpus() const { return (dir / "corpus" / "corpus.sqlite").string(); }
    GoldenRun tool(const std::string &arguments) { return brevaneTool(arguments, dir / "stderr.txt"); }

    lumora::test::TempDir dir;
};

} // namespace

TEST_F(AnalyzeRun, GoldenThreadsPersonsAndQueries) {
    lumora::test::ScopedTimeZone zone("UTC");
    const auto analyze = tool("analyze --messages '" + (dir / "chat.db").string() + "' --contacts '" +
                              (dir / "contacts").string() + "' --whatsapp '" + (dir / "whatsapp").string() +
                              "' --corpus '" + corpus() + "'");
    ASSERT_EQ(analyze.exitCode, 0) << readText(dir / "stderr.txt");
    expectGolden("analyze.json", normalizeIDs(analyze.out));

    const auto threads = tool("threads --json --corpus '" + corpus() + "'");
    ASSERT_EQ(threads.exitCode, 0) << readText(dir / "stderr.txt");
    expectGolden("threads.json", normalizeIDs(threads.out));

    const auto people = tool("query --corpus '" + corpus() + "' '{\"entity\":\"people\"}'");
    ASSERT_EQ(people.exitCode, 0) << readText(dir / "stderr.txt");
    // Person ids of a row are sorted as ids; excluding Ann and Bob leaves no row with two persons,
    // so the golden file does not depend on which random id sorts first.
    const auto messages =
        tool("query --corpus '" + corpus() + "' --exclude '15551234567' --exclude 'BOB@example.com' " +
             "'{\"entity\":\"messages\",\"limit\":1,\"sort\":\"oldest\"}'");
    ASSERT_EQ(messages.exitCode, 0) << readText(dir / "stderr.txt");
    expectGolden("query.json", normalizeIDs(people.out + messages.out));
}

TEST_F(AnalyzeRun, QueryRefusesInputOutsideTheDeclaredFields) {
    const auto run = tool("query --corpus '" + corpus() + "' '{\"entity\":\"messages\",\"limit\":\"5\"}'");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(readText(dir / "stderr.txt"),
              "Invalid query_corpus input. Use the declared query fields; raw SQL is not accepted.\n");
}
