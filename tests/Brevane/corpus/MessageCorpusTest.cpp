/*
 * Exercises a corpus sync from end to end: a source reads from the stored watermark, the corpus
 * writes what arrives, and the new watermark is stored with it. FakeSource returns a prepared
 * batch, PartsSource streams messages and can break off, and IMessageSource reads a real SQLite
 * database built from scripts. Several tests check that a failed or stopped read leaves messages,
 * watermark and connection settings as they were. The last one runs a sync in a child process that
 * has no room for another thread.
 */
#include "Brevane/corpus/MessageCorpus.hpp"

#include "Brevane/foundation/Cancellation.hpp"
#include "Brevane/sources/IMessageSource.hpp"
#include "tests/Brevane/corpus/CorpusTestHelpers.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace brevane;
using namespace lumora::test;
namespace fs = std::filesystem;

namespace {

// Returns the same batch on each read, whatever the watermark, and records the watermarks it was
// given. Tests fill in batch and fail directly.
class FakeSource : public MessageSource {
  public:
    explicit FakeSource(SourceID id) : m_id(id) {}
    SourceID id() const override { return m_id; }
    std::string displayName() const override { return "Fake"; }
    SourceBatch read(const std::optional<Watermark> &since) override {
        // Recorded before the failure check, so a read that throws is counted as well.
        calls.push_back(since);
        if (fail) throw std::runtime_error("read failed");
        return batch;
    }
    SourceBatch batch;
    bool fail = false;
    std::vector<std::optional<Watermark>> calls;

  private:
    SourceID m_id;
};

} // namespace

TEST(MessageCorpus, DefaultLocation) {
    auto paths = PlatformPaths::rootedAt("/tmp/root");
    EXPECT_EQ(MessageCorpus::defaultArchiveURL(paths), paths.supportFolder / "corpus.sqlite");
    EXPECT_EQ(MessageCorpus::defaultArchiveURL(paths).parent_path().filename(), "Lumora Kiv Development");
}

TEST(MessageCorpus, SyncPassesTheStoredWatermark) {
    TempDir dir;
    // The test does not create the folder "new"; opening the corpus has to, since SQLite does not
    // make parent folders.
    MessageCorpus corpus((dir / "new" / "corpus.sqlite").string());
    FakeSource source(SourceID::imessage);
    source.batch = SourceBatch{{conversation("c")}, {textMessage("m", "c", "hi")}, Watermark{"7"}};
    auto details = corpus.syncDetailed(source);
    // The first number counts messages new to the corpus, the second those the source delivered.
    // The same batch again therefore gives 0 and 1.
    EXPECT_EQ(details.result, (CorpusSyncResult{1, 1}));
    EXPECT_EQ(corpus.sync(source), (CorpusSyncResult{0, 1}));
    ASSERT_EQ(source.calls.size(), 2u);
    EXPECT_EQ(source.calls[0], std::nullopt);
    EXPECT_EQ(source.calls[1], Watermark{"7"});
    EXPECT_EQ(corpus.messageCount(), 1);

    source.fail = true;
    EXPECT_THROW(corpus.sync(source), std::runtime_error);
    // The failed read leaves the watermark at 7, so the next sync starts from the same place.
    EXPECT_EQ(corpus.store().watermark(SourceID::imessage), Watermark{"7"});
}

TEST(MessageCorpus, DisabledSourceIsNeverRead) {
    TempDir dir;
    MessageCorpus corpus((dir / "corpus.sqlite").string());
    FakeSource whatsapp(SourceID::whatsapp);
    // Caught by hand rather than with EXPECT_THROW, because the error's value, including the
    // source it names, is compared.
    try {
        corpus.syncDetailed(whatsapp);
        FAIL() << "synced a disabled source";
    } catch (const CorpusError &e) {
        EXPECT_EQ(e, CorpusError::sourceDisabled(SourceID::whatsapp));
    }
    // The refusal has to come before the read, not after it: the source must not have been asked
    // at all.
    EXPECT_TRUE(whatsapp.calls.empty());
    corpus.setSource(SourceID::whatsapp, true);
    // iMessage is on without any call, as the other tests rely on, so switching on WhatsApp makes
    // two.
    EXPECT_EQ(corpus.enabledSources().size(), 2u);
    EXPECT_NO_THROW(corpus.syncDetailed(whatsapp));
    EXPECT_EQ(whatsapp.calls.size(), 1u);
}

TEST(MessageCorpus, SyncsTheMessagesDatabase) {
    TempDir dir, tmp;
    runSqlScript(dir / "chat.db", readText(fixturePath("sources/messages_schema.sql")) +
                                      readText(fixturePath("sources/messages_edge_cases.sql")));
    MessageCorpus corpus((dir / "corpus.sqlite").string());
    IMessageSource source((dir / "chat.db").string(), 0, Date::now(), tmp.path());
    auto first = corpus.syncDetailed(source);
    // 13 records, one message sits in two chats and keeps its last conversation.
    EXPECT_EQ(first.result, (CorpusSyncResult{12, 13}));
    EXPECT_EQ(corpus.store().watermark(SourceID::imessage), Watermark{"17"});
    auto second = corpus.syncDetailed(source);
    EXPECT_EQ(second.result, (CorpusSyncResult{0, 0}));
    EXPECT_TRUE(second.affectedConversationIDs.empty());
    EXPECT_EQ(corpus.searchMessages("hello", 10).size(), 1u);
    // The source was given this folder to work in and must leave nothing behind in it.
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// One message of chat.db dated -9e18 (no corpus time can hold it) never stops the source: every
// other message syncs, the skip is counted, the watermark moves past it and a later message
// arrives with the next sync.
TEST(MessageCorpus, AMessageDatedOutOfRangeIsSkippedAndTheSourceGoesOn) {
    TempDir dir, tmp;
    const std::string rows =
        "INSERT INTO handle (ROWID, id) VALUES (1, '+15550000001');\n"
        "INSERT INTO chat (ROWID, guid, style, display_name) VALUES (1, 'c1', 45, NULL);\n"
        "INSERT INTO message (ROWID, guid, handle_id, text, date, is_read) VALUES\n"
        "  (1, 'A', 1, 'first words', 100, 1), (2, 'BAD', 1, 'dated nowhere', -9000000000000000000, 1),\n"
        "  (3, 'C', 1, 'third words', 300, 1);\n"
        "INSERT INTO chat_message_join (chat_id, message_id) VALUES (1, 1), (1, 2), (1, 3);\n";
    runSqlScript(dir / "chat.db", readText(fixturePath("sources/messages_schema.sql")) + rows);
    MessageCorpus corpus((dir / "corpus.sqlite").string());
    IMessageSource source((dir / "chat.db").string(), 0, Date::now(), tmp.path());
    auto first = corpus.syncDetailed(source);
    // The skipped row appears in neither number: three rows are read, two delivered and two added.
    // It shows up in undatedMessages alone.
    EXPECT_EQ(first.result, (CorpusSyncResult{2, 2}));
    EXPECT_EQ(first.undatedMessages, 1);
    EXPECT_EQ(corpus.messageCount(), 2);
    // The watermark is the highest ROWID seen, here 3. Row 2 lies below it and is not read again,
    // which is why the second sync reports no undated message.
    EXPECT_EQ(corpus.store().watermark(SourceID::imessage), Watermark{"3"});

    runSqlScript(dir / "chat.db", "INSERT INTO message (ROWID, guid, handle_id, text, date, is_read) VALUES "
                                  "(4, 'D', 1, 'later words', 400, 1);\n"
                                  "INSERT INTO chat_message_join (chat_id, message_id) VALUES (1, 4);\n");
    auto second = corpus.syncDetailed(source);
    EXPECT_EQ(second.result, (CorpusSyncResult{1, 1}));
    EXPECT_EQ(second.undatedMessages, 0);
    EXPECT_EQ(corpus.searchMessages("later", 10).size(), 1u);
    EXPECT_EQ(corpus.store().watermark(SourceID::imessage), Watermark{"4"});
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

namespace {

// A source that hands its read over in parts and can fail, or wait for a stop, half-way.
class PartsSource : public MessageSource {
  public:
    // What follows the three regular parts: end closes the read with a watermark, fail throws
    // before one is given, and waitForStop keeps sending until the sink throws.
    enum class Then { end, fail, waitForStop };
    explicit PartsSource(Then then) : m_then(then) {}
    SourceID id() const override { return SourceID::imessage; }
    std::string displayName() const override { return "Parts"; }
    // Collects the streamed parts into one batch, so both ways of reading give the same content.
    SourceBatch read(const std::optional<Watermark> &since) override {
        SourceBatchCollector collector;
        readInParts(since, collector);
        return collector.take();
    }
    void readInParts(const std::optional<Watermark> &, SourceBatchSink &sink) override {
        // The conversation goes first because the messages that follow refer to it by its id "c".
        sink.onConversations({conversation("c", {"+15550000001"})});
        for (int p = 0; p < 3; ++p) {
            std::vector<SourceMessage> part;
            for (int i = 0; i < 50; ++i) {
                // Ids run on across the parts: part 2, item 49 is m149, dated 100 + 100 + 49 =
                // 249.
                std::string id = "m" + std::to_string(p * 50 + i);
                part.push_back(textMessage(id, "c", "word " + id, 100 + p * 50 + i));
            }
            sink.onMessages(std::move(part));
        }
        if (m_then == Then::fail) throw std::runtime_error("disk gone half-way");
        if (m_then == Then::waitForStop) {
            // The user stops the sync; parts keep coming until the corpus stops taking them.
            stop.request_stop();
            // The loop has no exit of its own. It ends when onMessages throws, so a sink that
            // ignored the stop would hang the test here.
            for (int i = 0;; ++i)
                sink.onMessages({textMessage("x" + std::to_string(i), "c", "more")});
        }
        // Reached in the end case alone, so a broken-off read never hands over a watermark.
        sink.onEnd(Watermark{"150"});
    }

    // Public because the test takes its token before the sync starts, while the read itself
    // requests the stop.
    std::stop_source stop;

  private:
    Then m_then;
};

std::int64_t setting(MessageCorpus &corpus, const std::string &name) {
    return *corpus.store().db().query("PRAGMA " + name).front().integer(name);
}

} // namespace

TEST(MessageCorpus, ALargeReadIsWrittenAsItArrives) {
    TempDir dir;
    MessageCorpus corpus((dir / "corpus.sqlite").string());
    // Set by hand so that the check at the end can tell restoring the previous value from
    // resetting to a default.
    corpus.store().db().execute("PRAGMA cache_size = -3000");
    PartsSource source(PartsSource::Then::end);
    auto details = corpus.syncDetailed(source);
    EXPECT_EQ(details.result, (CorpusSyncResult{150, 150}));
    EXPECT_EQ(corpus.store().watermark(SourceID::imessage), Watermark{"150"});
    // m149 is the last message of the last part, so finding it shows that the search index covers
    // the tail of the stream.
    EXPECT_EQ(corpus.searchMessages("m149", 5).size(), 1u);
    // The bulk write's connection settings are back as they were.
    EXPECT_EQ(setting(corpus, "foreign_keys"), 1);
    EXPECT_EQ(setting(corpus, "cache_size"), -3000);
}

TEST(MessageCorpus, AReadFailingHalfWayLeavesTheCorpusUntouched) {
    TempDir dir;
    MessageCorpus corpus((dir / "corpus.sqlite").string());
    // Gives the corpus a message and a watermark first; otherwise "untouched" could not be told
    // from "emptied".
    FakeSource first(SourceID::imessage);
    first.batch = SourceBatch{{conversation("c")}, {textMessage("m0", "c", "kept")}, Watermark{"7"}};
    corpus.syncDetailed(first);

    PartsSource failing(PartsSource::Then::fail);
    try {
        corpus.syncDetailed(failing);
        FAIL() << "the read's failure was lost";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "disk gone half-way"); // the source's own error, unchanged
    }
    EXPECT_EQ(corpus.messageCount(), 1);
    EXPECT_EQ(corpus.store().watermark(SourceID::imessage), Watermark{"7"});
    // Each of the 150 streamed texts contains "word" and the kept one does not, so a single hit
    // would mean that part of the failed read stayed.
    EXPECT_TRUE(corpus.searchMessages("word", 5).empty());
    EXPECT_EQ(setting(corpus, "foreign_keys"), 1);
    EXPECT_FALSE(corpus.store().db().isInTransaction());
}

TEST(MessageCorpus, AStopWhileTheSourceStillReadsRollsBackAndEndsTheRead) {
    TempDir dir;
    MessageCorpus corpus((dir / "corpus.sqlite").string());
    PartsSource endless(PartsSource::Then::waitForStop);
    // Cancelled has to reach the caller even though the exception passes through the source's own
    // read loop.
    EXPECT_THROW(corpus.syncDetailed(endless, endless.stop.get_token()), Cancelled);
    EXPECT_EQ(corpus.messageCount(), 0);
    EXPECT_EQ(corpus.store().watermark(SourceID::imessage), std::nullopt);
}

namespace {

// Under an address-space limit that leaves no room for a thread's stack, a sync still reads and
// writes everything (on the calling thread). (Unused in sanitizer builds, which skip the test.)
[[noreturn, maybe_unused]] void syncsWithoutRoomForAThread(const std::string &path) {
    MessageCorpus corpus(path);
    FakeSource source(SourceID::imessage);
    source.batch = SourceBatch{{conversation("c")}, {textMessage("m", "c", "hello there")}, Watermark{"3"}};
    corpus.messageCount(); // the connection's first allocations happen before the limit
    // The first number in statm is the process's total size in pages. The limit is that size plus
    // 4 MiB (4 << 20 bytes), which leaves some heap for the sync but less than the usual 8 MiB
    // stack of a Linux thread.
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t size = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (4u << 20);
    const rlimit limit{size, size};
    // Exit code 2 keeps a limit that could not be set apart from code 1, a sync with the wrong
    // result.
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    auto details = corpus.syncDetailed(source);
    // A single call is part of the check: falling back to the calling thread must not read the
    // source a second time.
    bool whole = details.result == CorpusSyncResult{1, 1} &&
                 corpus.store().watermark(SourceID::imessage) == Watermark{"3"} && source.calls.size() == 1;
    ::_exit(whole ? 0 : 1);
}

} // namespace

TEST(MessageCorpusDeathTest, SyncsOnTheCallingThreadWhenNoThreadCanStart) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit does not mix with a sanitizer's shadow memory";
#else
    TempDir dir;
    const std::string path = (dir / "corpus.sqlite").string();
    // The fast style forks and runs the statement directly in the child. The memory limit
    // therefore binds the child alone, and the parent still owns the temporary folder, since the
    // child leaves through _exit without running destructors.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(syncsWithoutRoomForAThread(path), ::testing::ExitedWithCode(0), "");
#endif
}
