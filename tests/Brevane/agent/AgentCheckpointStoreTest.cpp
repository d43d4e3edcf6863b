/*
 * Exercises the file store for agent checkpoints from the outside: a checkpoint is saved into a
 * temporary folder, then the bytes, name and mode of its file and the result of loading it are
 * checked. emptyCheckpoint and fullCheckpoint supply the data, and damaged or older files are made
 * by editing the JSON of a reference file. Tests that write to disk make their own TempDir, so
 * they can run in any order. The file name comes from the session id alone, which the tests rely
 * on when they read or plant s1.json directly.
 */
#include "Brevane/agent/AgentCheckpointStore.hpp"

#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Json.hpp"
#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <functional>

using namespace brevane;
using lumora::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The ids must stay as they are in the reference file, which is compared byte for byte; the
// default session "s1" is also what makes the file name s1.json.
AgentRuntimeCheckpoint emptyCheckpoint(const std::string &sessionID = "s1") {
    AgentRuntimeCheckpoint checkpoint;
    checkpoint.runID = "r1";
    checkpoint.sessionID = sessionID;
    return checkpoint;
}

AgentRuntimeCheckpoint fullCheckpoint() {
    AgentRuntimeCheckpoint c = emptyCheckpoint("chat/7");
    c.originalRequest = "Send the deck to Ana";
    c.job = AgentJobState{"Deck sent", {"Ana has it"}, {"find", "send"}, {1, 0}, {"Which deck?"}};
    c.messages = {Agent::ChatMessage::user("Send the deck to Ana"),
                  Agent::ChatMessage{
                      Agent::ChatMessage::Role::assistant,
                      {Agent::Block::text("On it"), Agent::Block::toolUse("u1", "send", R"({"to":"Ana"})")}},
                  Agent::ChatMessage{Agent::ChatMessage::Role::user, {Agent::Block::toolResult("u1", "ok")}}};
    // A whole second, because save drops fractions and the round trip would then not compare
    // equal.
    const AgentEvidence evidence{"e1", "Messages", "Ana asked", Date::fromUnixSeconds(1741079100)};
    const AgentActionReceipt receipt{"r1", AgentCapability::sendMessages, "Sent", std::string("undo-1")};
    c.evidence = {{"e1", evidence}};
    c.receipts = {{"r1", receipt}};
    auto sent = AgentToolOutcome::success("Sent", {evidence}, receipt);
    sent.outsideText = true;
    // The key is the tool name, a line feed and the input JSON. The outcome nests the same
    // evidence and receipt again, so their encoding inside the cache is covered too.
    c.executionCache = {{"send\n{\"to\":\"Ana\"}", sent}};
    c.modelCalls = 2;
    c.toolCalls = 1;
    c.aggregateUsage = {100, 20, 3, 4};
    c.outsideText = true;
    return c;
}

mode_t modeOf(const fs::path &path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Keeps the permission bits and strips the file type: 0100600 becomes 0600. When stat fails,
    // the zeroed struct gives 0.
    return info.st_mode & 0777;
}

bool sameCheckpoint(const AgentRuntimeCheckpoint &a, const AgentRuntimeCheckpoint &b) {
    // Both kinds of comparison are needed. The encoded texts cover what is not listed by name,
    // such as runID and the call counts; the field comparisons show a difference in a listed field
    // even if the encoder left it out.
    return encodeAgentCheckpoint(a) == encodeAgentCheckpoint(b) && a.version == b.version && a.job == b.job &&
           a.messages == b.messages && a.evidence == b.evidence && a.receipts == b.receipts &&
           a.executionCache == b.executionCache && a.aggregateUsage == b.aggregateUsage &&
           a.outsideText == b.outsideText;
}

} // namespace

TEST(AgentCheckpointStore, EmptyCheckpointIsWrittenExactlyAsTheReferenceFile) {
    TempDir dir;
    FileAgentCheckpointStore store(dir / "agent-runs");
    store.save(emptyCheckpoint());
    EXPECT_EQ(lumora::test::readText(dir / "agent-runs" / "s1.json"),
              lumora::test::readText(lumora::test::fixturePath("runtime/empty-checkpoint.json")));
}

TEST(AgentCheckpointStore, FileNames) {
    const std::string twoHundredLetters(200, 'a');
    // Letters, combining marks, numbers, "-" and "_" are kept and each other character becomes one
    // "_", so the three of "../" give "___" and a four-byte emoji gives a single "_". No slash
    // survives, so the name stays within the store's folder. The length is cut at 120 characters,
    // before the extension is added.
    const struct {
        std::string sessionID;
        std::string file;
    } cases[] = {
        {"chat 7/a.b", "chat_7_a_b.json"},
        {"../x", "___x.json"},
        {"", ".json"},
        {"a.b", "a_b.json"},
        {"a:b", "a_b.json"},
        {"a_b", "a_b.json"},
        {"x-y_z", "x-y_z.json"},
        {twoHundredLetters, std::string(120, 'a') + ".json"},
        {"\xc3\xa9t\xc3\xa9 \xd0\x96 \xd9\xa3",
         "\xc3\xa9t\xc3\xa9_\xd0\x96_\xd9\xa3.json"}, // é, Cyrillic Zhe, Arabic-Indic 3
        {"e\xcc\x81!", "e\xcc\x81_.json"},            // e + combining acute, kept whole
        {"hi\xf0\x9f\x91\x8b", "hi_.json"},           // an emoji
        {"\xe2\x85\xa7x", "\xe2\x85\xa7x.json"},      // Roman numeral eight: numeric type
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileAgentCheckpointStore::fileName(c.sessionID), c.file) << c.sessionID;
}

TEST(AgentCheckpointStore, FileNameStaysWithin200BytesAtACharacterBoundary) {
    // 120 Devanagari letters of 3 bytes each would make a 365-byte name, beyond what the file
    // system takes; the name is cut at the last whole character that fits.
    std::string id;
    // 120 letters just reach the character limit, so the cut comes from the byte limit alone.
    for (int i = 0; i < 120; ++i)
        id += "\xe0\xa4\x95"; // KA
    const std::string name = FileAgentCheckpointStore::fileName(id);
    EXPECT_LE(name.size(), 200u);
    // Five bytes go to ".json" and 195 remain, which is exactly 65 letters of three bytes; a 66th
    // would make 203.
    EXPECT_EQ(name, [] {
        std::string expected;
        for (int i = 0; i < 65; ++i)
            expected += "\xe0\xa4\x95"; // 195 bytes + ".json"
        return expected + ".json";
    }());
}

TEST(AgentCheckpointStore, RoundTripKeepsEveryField) {
    TempDir dir;
    FileAgentCheckpointStore store(dir / "runs");
    const auto original = fullCheckpoint();
    store.save(original);
    EXPECT_TRUE(fs::exists(dir / "runs" / "chat_7.json"));
    const auto loaded = store.load("chat/7");
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(sameCheckpoint(*loaded, original));
    // The stored form: sorted keys, escaped slashes, no layout.
    const std::string bytes = lumora::test::readText(dir / "runs" / "chat_7.json");
    EXPECT_NE(bytes.find(R"("sessionID":"chat\/7")"), std::string::npos);
    EXPECT_NE(bytes.find(R"("occurredAt":"2025-03-04T09:05:00Z")"), std::string::npos);
    EXPECT_NE(bytes.find(R"("type":"toolUse")"), std::string::npos);
    // The cache key in fullCheckpoint contains a line feed; JSON writes it as an escape, so no raw
    // one may appear.
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
}

TEST(AgentCheckpointStore, SessionsThatMapToOneFileShareACheckpoint) {
    TempDir dir;
    FileAgentCheckpointStore store(dir.path());
    store.save(emptyCheckpoint("a.b"));
    // Both ids give a_b.json, so this opens the file saved for "a.b". load does not compare the
    // ids; a caller has to.
    const auto loaded = store.load("a:b");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->sessionID, "a.b"); // returned as read; the runtime compares it
}

TEST(AgentCheckpointStore, FractionalSecondsAreDroppedOnSave) {
    TempDir dir;
    FileAgentCheckpointStore store(dir.path());
    auto checkpoint = emptyCheckpoint();
    // 0.75 tells cutting from rounding: rounding would give 1741079101.
    checkpoint.evidence["e1"] = AgentEvidence{"e1", "Messages", "x", Date::fromUnixSeconds(1741079100.75)};
    store.save(checkpoint);
    const auto loaded = store.load("s1");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->evidence.at("e1").occurredAt, Date::fromUnixSeconds(1741079100));
}

TEST(AgentCheckpointStore, LoadRejectsMalformedFilesAndLeavesThemInPlace) {
    const std::string good =
        lumora::test::readText(lumora::test::fixturePath("runtime/empty-checkpoint.json"));
    // Adds an evidence entry that is complete apart from the date under test, so only the date can
    // cause the failure.
    auto withEvidenceDate = [&](const std::string &date) {
        auto j = json::parse(good);
        j["evidence"]["e1"] = {{"id", "e1"}, {"source", "s"}, {"summary", "x"}, {"occurredAt", date}};
        return json::compact(j);
    };
    auto without = [&](const std::string &key) {
        auto j = json::parse(good);
        j.erase(key);
        return json::compact(j);
    };
    // save writes whole seconds, and load refuses fractional ones rather than cutting them. The
    // next three cases each lack one required key, and the last two are broken JSON and JSON of
    // the wrong type.
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"fractional seconds", withEvidenceDate("2025-03-04T09:05:00.250Z")},
        {"no version", without("version")},
        {"no executionCache", without("executionCache")},
        {"no aggregateUsage", without("aggregateUsage")},
        {"not JSON", "{\"version\":1,"},
        {"an array", "[]"},
    };
    for (const auto &c : cases) {
        TempDir dir;
        FileAgentCheckpointStore store(dir.path());
        lumora::test::writeText(dir / "s1.json", c.bytes);
        // A damaged file must throw, so that it cannot be mistaken for a session without a
        // checkpoint, and it must still be there afterwards.
        EXPECT_THROW(store.load("s1"), json::DecodeError) << c.name;
        EXPECT_TRUE(fs::exists(dir / "s1.json")) << c.name;
    }
}

TEST(AgentCheckpointStore, LoadsAnotherVersionUnchanged) {
    TempDir dir;
    FileAgentCheckpointStore store(dir.path());
    auto j = json::parse(lumora::test::readText(lumora::test::fixturePath("runtime/empty-checkpoint.json")));
    // Only the number changes. load does not judge the version, so a caller must look at it before
    // using the checkpoint.
    j["version"] = 2;
    lumora::test::writeText(dir / "s1.json", json::compact(j));
    const auto loaded = store.load("s1");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->version, 2);
}

TEST(AgentCheckpointStore, ReadsAHandWrittenInterruptedRun) {
    const auto checkpoint = decodeAgentCheckpoint(
        lumora::test::readText(lumora::test::fixturePath("runtime/interrupted-checkpoint.json")));
    EXPECT_EQ(checkpoint.messages.size(), 2u);
    EXPECT_EQ(checkpoint.executionCache.size(), 2u);
    // The cache is looked up by exact text, so the input JSON in the key must have its members in
    // the stored order, "text" before "to".
    EXPECT_EQ(checkpoint.executionCache.at("send_message\n{\"text\":\"Ready\",\"to\":\"Ana\"}").status,
              AgentToolStatus::blocked);
    EXPECT_EQ(checkpoint.aggregateUsage.inputTokens, 120);
}

// A checkpoint written before the outside-text mark existed may hold anything a tool returned:
// it counts as marked once any tool answered or waits in the cache to be replayed.
TEST(AgentCheckpointStore, CheckpointWithoutTheMarkCountsAsMarkedOnceAToolAnswered) {
    const auto good =
        json::parse(lumora::test::readText(lumora::test::fixturePath("runtime/empty-checkpoint.json")));
    const auto result =
        Agent::ChatMessage{Agent::ChatMessage::Role::user, {Agent::Block::toolResult("u1", "ok")}};
    nlohmann::json resultJSON;
    Agent::to_json(resultJSON, result);
    nlohmann::json cached;
    to_json(cached, AgentToolOutcome::success("ok"));
    struct Case {
        const char *name;
        std::function<void(nlohmann::json &)> change;
        bool marked;
    };
    // The last case keeps the key, and its stored value stands even beside a tool result; the mark
    // is derived from the contents only when the key is missing.
    const Case cases[] = {
        {"old, no tool yet", [](nlohmann::json &j) { j.erase("outsideText"); }, false},
        {"old, a tool result",
         [&](nlohmann::json &j) {
             j.erase("outsideText");
             j["messages"].push_back(resultJSON);
         },
         true},
        {"old, a cached outcome",
         [&](nlohmann::json &j) {
             j.erase("outsideText");
             j["executionCache"]["t\n{}"] = cached;
         },
         true},
        {"new, unmarked beside a result", [&](nlohmann::json &j) { j["messages"].push_back(resultJSON); },
         false},
    };
    for (const auto &c : cases) {
        auto j = good;
        c.change(j);
        EXPECT_EQ(decodeAgentCheckpoint(json::compact(j)).outsideText, c.marked) << c.name;
    }
}

TEST(AgentCheckpointStore, UnknownSessionLoadsNothingAndCreatesNoFolder) {
    TempDir dir;
    FileAgentCheckpointStore store(dir / "agent-runs");
    // Constructing, loading and clearing must all leave the disk untouched when nothing was saved.
    EXPECT_FALSE(store.load("never"));
    EXPECT_NO_THROW(store.clear("never"));
    EXPECT_FALSE(fs::exists(dir / "agent-runs"));
}

TEST(AgentCheckpointStore, SecondSaveReplacesTheFirstAndModesArePrivate) {
    TempDir dir;
    const fs::path folder = dir / "support" / "agent-runs";
    FileAgentCheckpointStore store(folder);
    auto checkpoint = emptyCheckpoint();
    store.save(checkpoint);
    checkpoint.modelCalls = 5;
    store.save(checkpoint);

    // One entry means that the second save left neither a temporary file nor an older copy behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_EQ(store.load("s1")->modelCalls, 5);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "s1.json"), 0600u);

    // A folder that exists with wider permissions is narrowed by the next save.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    store.save(checkpoint);
    EXPECT_EQ(modeOf(folder), 0700u);

    store.clear("s1");
    EXPECT_FALSE(fs::exists(folder / "s1.json"));
    EXPECT_TRUE(fs::exists(folder));
}

TEST(AgentCheckpointStore, SaveFailsWhenTheFolderCannotBeMade) {
    TempDir dir;
    // A regular file in the path makes folder creation fail for every user, root included, which a
    // read-only folder would not.
    lumora::test::writeText(dir / "blocker", "a file where the folder should be");
    FileAgentCheckpointStore store(dir / "blocker" / "agent-runs");
    EXPECT_THROW(store.save(emptyCheckpoint()), FileError);
}

TEST(AgentCheckpointStore, NullStoreKeepsNothing) {
    NullAgentCheckpointStore store;
    store.save(emptyCheckpoint());
    EXPECT_FALSE(store.load("s1"));
    EXPECT_NO_THROW(store.clear("s1"));
}
