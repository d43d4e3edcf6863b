/*
 * Checks an append-only log that stores one JSON object per line and does its writing from a
 * queue. The tests add notes, call flush so that the queued lines are on disk, and then read the
 * file back; one relies on the log's destructor instead. Between them they cover trimming of long
 * details, private file modes, rotation by size, and switching off.
 */
#include "LumoraKivApp/relay/KivAgentLog.hpp"

#include "tests/support/TestSupport.hpp"

#include "Brevane/foundation/Text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>

using namespace lumora;
using lumora::test::TempDir;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Parsing throws on a blank, partial or merged line, so reading the file this way also checks its
// one-object-per-line form.
std::vector<json> lines(const fs::path &file) {
    std::vector<json> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        out.push_back(json::parse(line));
    return out;
}

unsigned modeOf(const fs::path &p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Drops the file type bits and keeps the permission bits, so the result compares directly with
    // modes such as 0600.
    return st.st_mode & 0777;
}

void fillTo(const fs::path &file, std::size_t bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::string filler(bytes, 'x');
    out << filler;
}

} // namespace

// Details are cut at 300 characters as a reader sees them, not at 300 bytes or code points.
TEST(KivAgentLog, WritesOneObjectPerLineWithItsMembers) {
    TempDir dir;
    auto support = dir / "Lumora Kiv Development";
    KivAgentLog log(support);
    EXPECT_EQ(log.fileURL(), support / "agent-log.jsonl");

    // Three emoji joined by two joiners take 4 + 3 + 4 + 3 + 4 = 18 bytes. The 301 copies make
    // 5418 bytes, of which the first 5400 must survive, with no character split.
    std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // one character
    std::string long301;
    for (int i = 0; i < 301; ++i)
        long301 += family;
    log.note("query", long301);
    log.note("answer", "complete", 0, 812);
    log.note("tool", std::string(300, 'a'), std::nullopt, 5);
    log.flush();

    auto written = lines(log.fileURL());
    ASSERT_EQ(written.size(), 3u);
    // Three members are the time, kind and detail: the optional numbers are left out when not
    // given.
    EXPECT_EQ(written[0].size(), 3u) << written[0].dump();
    EXPECT_EQ(written[0]["kind"], "query");
    auto detail = written[0]["detail"].get<std::string>();
    EXPECT_EQ(brevane::text::characterCount(detail), 300u);
    EXPECT_EQ(detail, long301.substr(0, 300 * family.size()));
    brevane::text::Regex iso(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$)");
    EXPECT_TRUE(iso.fullMatch(written[0]["at"].get<std::string>())) << written[0]["at"];
    // Zero milliseconds is a real measurement and is written, unlike the absent value in the third
    // note.
    EXPECT_EQ(written[1]["ms"], 0);
    EXPECT_EQ(written[1]["bytes"], 812);
    EXPECT_EQ(written[2]["detail"].get<std::string>().size(), 300u);
    EXPECT_FALSE(written[2].contains("ms"));

    EXPECT_EQ(modeOf(support), 0700u);
    EXPECT_EQ(modeOf(log.fileURL()), 0600u);
}

// The size is checked before a line is added, and exactly 2,000,000 bytes is not yet too many. The
// first note therefore still goes into the full file and pushes it over the limit; the second one
// finds it too large and rotates.
TEST(KivAgentLog, RotatesOnlyPastTwoMillionBytes) {
    TempDir dir;
    KivAgentLog log(dir.path());
    auto current = log.fileURL();
    auto previous = dir / "agent-log.1.jsonl";

    fillTo(current, 2'000'000);
    log.note("heartbeat", "stays");
    log.flush();
    EXPECT_FALSE(fs::exists(previous));
    auto grown = fs::file_size(current);
    EXPECT_GT(grown, 2'000'000u);

    // An older generation is put in place first to show that rotation overwrites it.
    lumora::test::writeText(previous, "older generation\n");
    log.note("heartbeat", "rotates");
    log.flush();
    EXPECT_EQ(fs::file_size(previous), grown) << "the full log replaced the older generation";
    auto fresh = lines(current);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]["detail"], "rotates");
    EXPECT_EQ(modeOf(current), 0600u);

    // Deleting the log loses nothing that follows.
    fs::remove(current);
    log.note("heartbeat", "again");
    log.flush();
    EXPECT_EQ(lines(current).size(), 1u);
}

TEST(KivAgentLog, SwitchingOffKeepsWhatWasQueuedBefore) {
    TempDir dir;
    KivAgentLog log(dir.path());
    for (int i = 0; i < 50; ++i)
        log.note("triage", "before " + std::to_string(i));
    log.setEnabled(false);
    log.note("triage", "while off");
    log.flush();
    EXPECT_EQ(lines(log.fileURL()).size(), 50u);
    log.setEnabled(true);
    log.note("triage", "back on");
    log.flush();
    auto all = lines(log.fileURL());
    ASSERT_EQ(all.size(), 51u);
    EXPECT_EQ(all.back()["detail"], "back on");
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(all[i]["detail"], "before " + std::to_string(i));
}

// No flush here: the destructor has to write out what is still queued. The path is copied out
// beforehand because the log is gone when the file is read.
TEST(KivAgentLog, QueuedLinesAreWrittenBeforeTheLogCloses) {
    TempDir dir;
    fs::path file;
    {
        KivAgentLog log(dir.path());
        file = log.fileURL();
        for (int i = 0; i < 20; ++i)
            log.note("phone_in", std::to_string(i) + " chars");
    }
    EXPECT_EQ(lines(file).size(), 20u);
}
