// The projections read message texts exactly as the SQLite layer hands them to every other
// reader: cut at a NUL byte, malformed UTF-8 replaced, valid UTF-8 kept byte for byte.
#include "Brevane/corpus/CorpusProjection.hpp"
#include "tests/Brevane/corpus/ProjectionTestHelpers.hpp"

#include <gtest/gtest.h>

using brevane::CorpusProjection;
using lumora::test::ThreadCorpus;

namespace {

const std::vector<std::string> kStoredTexts = {
    "caf\xC3\xA9 \xF0\x9F\x98\x80", // valid UTF-8: unchanged
    "bad \xFF byte",                // malformed: U+FFFD
    std::string("cut\0after", 9),   // NUL: cut there
    std::string("\0hidden", 7),     // stored non-empty, read as empty
};

// Stores the bytes as the message's text (a bound text would stop at a NUL) and returns what
// the SQLite layer reads back.
std::string storeText(ThreadCorpus &c, std::int64_t messageID, const std::string &bytes) {
    c.store.db().run("UPDATE message SET text = CAST(?1 AS TEXT) WHERE id = ?2",
                     {brevane::Bytes(bytes.begin(), bytes.end()), messageID});
    return *c.store.db().query("SELECT text FROM message WHERE id = ?1", {messageID})[0].string("text");
}

} // namespace

TEST(ProjectionText, DirectAndGroupTextsReadAsTheSQLiteLayerReadsThem) {
    ThreadCorpus c;
    const auto direct = c.conversation("imessage", "chat-1", "direct", {"+15551234567"});
    const auto group = c.conversation("imessage", "chat-2", "group", {"+15551234567", "+15557654321"});
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < kStoredTexts.size(); ++i) {
        const auto second = static_cast<std::int64_t>(i) + 1;
        expected.push_back(storeText(c, c.text(direct, "+15551234567", second, "x"), kStoredTexts[i]));
        storeText(c, c.text(group, "+15557654321", second, "x"), kStoredTexts[i]);
    }
    ASSERT_EQ(expected[0], kStoredTexts[0]);
    ASSERT_EQ(expected[1], "bad \xEF\xBF\xBD byte");
    ASSERT_EQ(expected[2], "cut");
    ASSERT_EQ(expected[3], "");

    const auto threads = CorpusProjection(c.store).oneToOneThreads();
    ASSERT_EQ(threads.size(), 1u);
    std::vector<std::string> directTexts;
    for (const auto &m : threads[0].messages)
        directTexts.push_back(m.text);
    EXPECT_EQ(directTexts, expected); // the NUL-led text stays, read as empty

    // A group drops a text that reads as empty.
    const auto groups = CorpusProjection(c.store).groupThreads(1);
    ASSERT_EQ(groups.size(), 1u);
    std::vector<std::string> groupTexts;
    for (const auto &m : groups[0].messages)
        groupTexts.push_back(m.text);
    EXPECT_EQ(groupTexts, std::vector<std::string>(expected.begin(), expected.begin() + 3));
}
