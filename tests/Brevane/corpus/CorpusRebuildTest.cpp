// A corpus damaged on disk, or another database in its place, is moved aside and made again:
// the sources fill it whole, and the user's switches and accepted merges come over where the
// moved file still holds them. A sync the disk refuses leaves the corpus whole and no log behind.
#include "Brevane/corpus/CorpusRebuild.hpp"
#include "Brevane/corpus/CorpusFaults.hpp"
#include "Brevane/corpus/CorpusPersons.hpp"
#include "Brevane/corpus/MessageCorpus.hpp"
#include "tests/Brevane/corpus/CorpusTestHelpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace brevane;
using namespace lumora::test;
namespace fs = std::filesystem;

namespace {

// Sends the whole batch when asked without a watermark and nothing otherwise. A rebuilt corpus
// that still held the old watermark would therefore stay empty and fail the message count.
class RebuildSource : public MessageSource {
  public:
    explicit RebuildSource(SourceBatch batch) : m_batch(std::move(batch)) {}
    SourceID id() const override { return SourceID::imessage; }
    std::string displayName() const override { return "Batch"; }
    SourceBatch read(const std::optional<Watermark> &since) override {
        if (since) return SourceBatch{{}, {}, since};
        return m_batch;
    }

  private:
    SourceBatch m_batch;
};

// The test merges the first two; the third stays apart, to show that a rebuild does not join
// people at random.
const std::vector<std::string> kRebuildAliases{"+15550000001", "ann@example.com", "+15550000003"};

// Three direct conversations of `perConversation` messages each, long enough to fill many pages.
SourceBatch rebuildBatch(int perConversation) {
    SourceBatch batch;
    for (std::size_t c = 0; c < kRebuildAliases.size(); ++c) {
        const std::string id = "c" + std::to_string(c);
        batch.conversations.push_back(conversation(id, {kRebuildAliases[c]}));
        for (int m = 0; m < perConversation; ++m)
            batch.messages.push_back(textMessage(id + "-" + std::to_string(m), id,
                                                 "message " + std::to_string(m) + std::string(200, 'x'),
                                                 1000.0 + m, kRebuildAliases[c]));
    }
    batch.watermark = Watermark{"1"};
    return batch;
}

// Gives the preferred alias of the group holding this alias, so two aliases of one merged person
// give the same answer.
std::optional<std::string> rebuiltPersonOf(MessageCorpus &corpus, const std::string &alias) {
    for (const auto &group : corpus.personAliasGroups())
        if (std::find(group.aliases.begin(), group.aliases.end(), alias) != group.aliases.end())
            return group.preferredAlias;
    return std::nullopt;
}

// What a run does with the corpus: sync, persons, threads.
void runOver(const std::string &path, MessageSource &source) {
    // The corpus is local, so it is closed on return and on a throw alike, before the file is
    // moved aside. The later steps matter: once a watermark is stored the source sends nothing,
    // and the sync alone may not touch the damaged pages.
    MessageCorpus corpus(path);
    corpus.sync(source);
    corpus.resolvePersons({}, {});
    corpus.oneToOneThreads();
}

// Overwrites the page where the table's b-tree starts, leaving the other pages intact. SQLite
// numbers pages from 1, so with 4096-byte pages root page 5 starts at byte 16384.
void overwriteRootPage(const std::string &path, const char *table) {
    std::int64_t page = 0;
    std::int64_t size = 0;
    {
        // The inner scope closes the connection before the file is changed underneath it.
        SQLiteDB db(path, true);
        page = *db.query("SELECT rootpage FROM sqlite_master WHERE name = ?1", {table})
                    .front()
                    .integer("rootpage");
        size = *db.query("PRAGMA page_size").front().integer("page_size");
    }
    // Opening for both reading and writing keeps the existing content; output mode alone would
    // truncate the file.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((page - 1) * size);
    const std::string garbage(static_cast<std::size_t>(size), 'Z');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

} // namespace

TEST(CorpusRebuild, ADamagedOrForeignCorpusIsMadeAgainWithWhatCanBeRead) {
    // What must survive: both the merges and the switches, neither, or, for asRead, whatever the
    // outcome reports as read. Half a file may or may not still hold those tables.
    enum class Carried { all, asRead, none };
    struct Case {
        const char *name;
        std::function<void(const std::string &)> damage;
        Carried carried;
    };
    const std::vector<Case> cases{
        {"truncated", [](const std::string &path) { fs::resize_file(path, fs::file_size(path) / 2); },
         Carried::asRead},
        {"one page overwritten", [](const std::string &path) { overwriteRootPage(path, "message"); },
         Carried::all},
        {"replaced by another database",
         [](const std::string &path) {
             fs::remove(path);
             SQLiteDB db(path, false);
             db.execute("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine');");
         },
         Carried::none},
    };
    // Three conversations of 400 make 1200 messages, each with over 200 characters of text.
    const auto batch = rebuildBatch(400);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = (dir / "corpus.sqlite").string();
        RebuildSource source(batch);
        {
            MessageCorpus corpus(path);
            corpus.sync(source);
            corpus.setSource(SourceID::whatsapp, true);
            corpus.resolvePersons({}, {});
            std::string first, ann;
            // Merging takes person ids, which can be looked up only once resolvePersons has made
            // the persons.
            for (const auto &person : CorpusPersons(corpus.store()).allPersons()) {
                if (person.preferredAlias == kRebuildAliases[0]) first = person.id;
                if (person.preferredAlias == kRebuildAliases[1]) ann = person.id;
            }
            corpus.mergePersons(ann, first, "card-confirmed", true);
            // Moves everything from the write-ahead log into the main file and empties the log.
            // Otherwise intact pages in the log could hide the damage done to the file.
            corpus.store().db().execute("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        c.damage(path);

        // Kept as an exception pointer because the cases may fail with different types, and
        // isDamaged judges them all.
        std::exception_ptr error;
        try {
            runOver(path, source);
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error) << "the damage went unnoticed";
        ASSERT_TRUE(CorpusRebuild::isDamaged(error, path));

        // The old file must still exist under its new name, while no log may remain at the old
        // path, where it would sit beside a new database it does not belong to.
        const auto outcome = CorpusRebuild::setAsideAndRebuild(path, Date{5000});
        EXPECT_TRUE(fs::exists(outcome.keptAt));
        EXPECT_TRUE(outcome.keptAt.filename().string().starts_with("corpus.sqlite.unreadable-"));
        EXPECT_FALSE(fs::exists(path + "-wal"));
        if (c.carried == Carried::all) {
            EXPECT_TRUE(outcome.mergesRead && outcome.sourceSwitchesRead);
        }
        if (c.carried == Carried::none) {
            EXPECT_FALSE(outcome.mergesRead || outcome.sourceSwitchesRead);
        }

        // The same run that failed must now pass. The new corpus has no watermark, so the source
        // sends its full batch again.
        ASSERT_NO_THROW(runOver(path, source));
        MessageCorpus rebuilt(path);
        EXPECT_EQ(rebuilt.messageCount(), static_cast<std::int64_t>(batch.messages.size()));
        // WhatsApp was switched on before the damage, so it is on now exactly when the switches
        // could be read.
        EXPECT_EQ(rebuilt.enabledSources().contains(SourceID::whatsapp), outcome.sourceSwitchesRead);
        const bool merged =
            rebuiltPersonOf(rebuilt, kRebuildAliases[1]) == rebuiltPersonOf(rebuilt, kRebuildAliases[0]);
        // One merge was accepted, so the count carried is 1 if the two aliases ended up together.
        // If the merges were readable, losing it is a failure.
        EXPECT_EQ(merged, outcome.carriedMerges == 1);
        if (outcome.mergesRead) {
            EXPECT_TRUE(merged);
        }
        EXPECT_NE(rebuiltPersonOf(rebuilt, kRebuildAliases[2]), rebuiltPersonOf(rebuilt, kRebuildAliases[0]));
    }
}

TEST(CorpusRebuild, OnlyDamageOfThisCorpusCounts) {
    TempDir dir;
    const std::string path = (dir / "corpus.sqlite").string();
    // The temporary creates a healthy corpus file and closes it at the end of the statement.
    MessageCorpus(path).messageCount();
    const auto error = [](auto e) { return std::make_exception_ptr(e); };
    // Code 11 is SQLite's SQLITE_CORRUPT. The same error is judged below by the database it names.
    const SQLiteError corrupt(SQLiteError::Kind::stepFailed, "database disk image is malformed", 11);
    EXPECT_TRUE(CorpusRebuild::isDamaged(error(corrupt.naming(path)), path));
    EXPECT_FALSE(CorpusRebuild::isDamaged(error(corrupt.naming("the copy of the Messages database")), path));
    // Named by no one, and the corpus checks out whole: not the corpus's.
    EXPECT_FALSE(CorpusRebuild::isDamaged(error(corrupt), path));
    // Code 13 is SQLITE_FULL: naming the corpus is not enough, the error must also mean damage.
    const SQLiteError full(SQLiteError::Kind::stepFailed, "database or disk is full", 13);
    EXPECT_FALSE(CorpusRebuild::isDamaged(error(full.naming(path)), path));
    // A foreign database counts though its file is intact, while a missing corpus does not.
    EXPECT_TRUE(CorpusRebuild::isDamaged(
        error(CorpusError::notACorpus(path, "it holds another program's tables")), path));
    EXPECT_FALSE(CorpusRebuild::isDamaged(error(CorpusError::noCorpus(path)), path));
}

TEST(CorpusRebuild, ASyncTheDiskRefusesLeavesTheCorpusWholeAndNoLog) {
    if (!canMountSmallDisk()) GTEST_SKIP() << "no small disk of its own here";
    TempDir tmp;
    const fs::path disk = tmp / "disk";
    fs::create_directory(disk);
    // The body reports by number: 1 the sync went through, 2 the error was another or named
    // another file, 3 a non-empty log remained, 4 the message count changed.
    const int code = runWithFullDisk(FullDisk::smallDisk, disk, 2 * 1024 * 1024, [&](const DiskSpace &space) {
        const std::string path = (disk / "corpus.sqlite").string();
        {
            // An earlier run's, whose close folded its log into the file.
            MessageCorpus earlier(path);
            RebuildSource first(rebuildBatch(20));
            earlier.sync(first);
        }
        MessageCorpus corpus(path);
        const auto before = corpus.messageCount();
        // Filled only after the corpus is open and counted, so the sync is the step that runs out
        // of space.
        space.fill();
        // 12000 messages with over 200 characters each exceed 2.4 million bytes, more than the
        // whole 2 MiB disk.
        auto more = rebuildBatch(4000);
        more.watermark = Watermark{"2"};
        // Without the suffix, ids such as c0-0 would repeat those of the earlier sync, and rows
        // left behind under them would not raise the count.
        for (auto &m : more.messages)
            m.sourceMessageID += "-later";
        // Sends its batch whatever the stored watermark.
        class Fresh : public MessageSource {
          public:
            // RebuildSource would not do here: the earlier sync stored a watermark, so it would
            // send nothing and the disk would never be tested.
            explicit Fresh(SourceBatch b) : batch(std::move(b)) {}
            SourceID id() const override { return SourceID::imessage; }
            std::string displayName() const override { return "Fresh"; }
            SourceBatch read(const std::optional<Watermark> &) override { return batch; }
            SourceBatch batch;
        } fresh(more);
        try {
            corpus.sync(fresh);
            return 1;
        } catch (const SQLiteError &e) {
            if (!CorpusFaults::diskIsFull(e) || e.database() != path) return 2;
        }
        std::error_code ec;
        if (fs::exists(path + "-wal") && fs::file_size(path + "-wal", ec) > 0) return 3;
        // Asked through the connection that failed, so the corpus must also still be usable after
        // the refused sync.
        if (corpus.messageCount() != before) return 4;
        return 0;
    });
    EXPECT_EQ(code, 0);
}
