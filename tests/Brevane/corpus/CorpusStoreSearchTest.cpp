#include "Brevane/corpus/CorpusSchema.hpp"
#include "Brevane/corpus/CorpusStore.hpp"

#include "tests/Brevane/corpus/CorpusTestHelpers.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

using namespace brevane;
using namespace lumora::test;

namespace {

// The texts of a search page.
std::vector<std::string> pageTexts(CorpusStore &store, const std::string &query, std::int64_t limit) {
    std::vector<std::string> out;
    for (const auto &hit : store.searchMessages(query, limit))
        out.push_back(hit.text);
    return out;
}

// The page a search for one word should give: every match of the enabled sources, sorted.
std::vector<std::string> referencePage(CorpusStore &store, const std::string &word, std::int64_t limit) {
    std::vector<std::string> out;
    for (const auto &row : store.db().query(
             "SELECT m.text FROM message_fts f JOIN message m ON m.id = f.rowid\n"
             "WHERE message_fts MATCH ?1 AND m.source IN (" +
                 store.enabledSourceSQLList() + ")\nORDER BY m.sent_at_us DESC, m.id DESC LIMIT ?2",
             {word, limit}))
        out.push_back(*row.string("text"));
    return out;
}

struct SearchCorpus {
    TempDir dir;
    CorpusStore store{(dir / "corpus.sqlite").string()};
    SearchCorpus() {
        store.ingest(SourceBatch{{conversation("a", {"+1"})},
                                 {textMessage("1", "a", "lunch tomorrow at noon", 10),
                                  textMessage("2", "a", "tomorrow is lunch day", 30),
                                  textMessage("3", "a", "lunch today", 20),
                                  textMessage("4", "a", "NOT OR -x x* literal words", 40),
                                  textMessage("5", "a", "she said \"hi\" there", 50),
                                  textMessage("6", "a", "lunch tomorrow again", 30),
                                  textMessage("7", "a", "lunch tomorrow withdrawn", 60),
                                  textMessage("8", "a", "word x plain", 70)},
                                 {}},
                     SourceID::imessage, Date{1});
        store.ingest(SourceBatch{{}, {tombstone("7", "a", 60)}, {}}, SourceID::imessage, Date{2});
        store.ingest(SourceBatch{{conversation("w", {"+2"})},
                                 {textMessage("w1", "w", "lunch tomorrow whatsapp", 90)},
                                 {}},
                     SourceID::whatsapp, Date{1});
    }
    std::vector<std::string> texts(const std::string &query, std::int64_t limit = 50) {
        return pageTexts(store, query, limit);
    }
};

int statementsRun(CorpusStore &store, const std::function<void()> &fn) {
    int count = 0;
    store.db().observeStatements([&](std::string_view, double) { ++count; });
    fn();
    store.db().observeStatements({});
    return count;
}

} // namespace

TEST(CorpusSearch, EveryWordNewestFirst) {
    SearchCorpus c;
    auto hits = c.store.searchMessages("lunch  tomorrow", 50);
    ASSERT_EQ(hits.size(), 3u); // whatsapp is off, the withdrawn one is gone
    EXPECT_EQ(hits[0].sentAt, Date{30});
    EXPECT_EQ(hits[1].sentAt, Date{30}); // equal times both come back
    EXPECT_EQ(hits[2].text, "lunch tomorrow at noon");
    EXPECT_EQ(hits[2].senderAlias, "+15550000001");
    EXPECT_FALSE(hits[2].isFromMe);
    EXPECT_EQ(c.texts("lunch tomorrow", 1).size(), 1u);
    EXPECT_TRUE(c.texts("withdrawn").empty());

    c.store.setSource(SourceID::whatsapp, true);
    EXPECT_EQ(c.texts("lunch tomorrow", 1), std::vector<std::string>{"lunch tomorrow whatsapp"});
}

TEST(CorpusSearch, QueryTextIsNeverSyntax) {
    SearchCorpus c;
    struct Case {
        const char *query;
        std::vector<std::string> expected;
    } cases[] = {
        {"NOT", {"NOT OR -x x* literal words"}},
        {"lunch OR today", {}}, // OR is a word to find, not an operator
        {"lunch NOT today", {}},
        {"-x", {"word x plain", "NOT OR -x x* literal words"}}, // the tokenizer drops the "-"
        {"x*", {"word x plain", "NOT OR -x x* literal words"}}, // no prefix search: "x" alone
        {"\"hi\"", {"she said \"hi\" there"}},
        {"said\"", {"she said \"hi\" there"}},
        {"text:lunch", {}},
        {"lun*", {}},
    };
    for (const auto &k : cases)
        EXPECT_EQ(c.texts(k.query), k.expected) << k.query;
}

TEST(CorpusSearch, NulSeparatesWords) {
    SearchCorpus c;
    using namespace std::string_literals;
    EXPECT_EQ(c.texts("lunch\0tomorrow"s), c.texts("lunch tomorrow"));
    EXPECT_EQ(c.texts("lunch\0tomorrow"s).size(), 3u);
    EXPECT_EQ(c.texts("\0today\0\0"s), std::vector<std::string>{"lunch today"});
    EXPECT_TRUE(c.texts("\0 \0"s).empty());
}

TEST(CorpusSearch, BlankQueryOrNoLimitRunsNothing) {
    SearchCorpus c;
    for (auto [query, limit] : std::vector<std::pair<std::string, std::int64_t>>{
             {" \t\n\u2028", 10}, {"", 10}, {"lunch", 0}, {"lunch", -1}}) {
        std::vector<ArchiveSearchHit> hits{ArchiveSearchHit{}};
        EXPECT_EQ(statementsRun(c.store, [&] { hits = c.store.searchMessages(query, limit); }), 0) << query;
        EXPECT_TRUE(hits.empty());
    }
    EXPECT_GT(statementsRun(c.store, [&] { c.store.searchMessages("lunch", 1); }), 0);
}

TEST(CorpusSearch, CommonWordsWalkNewestFirstWithTheSameResult) {
    // More matches than the sort plan takes; scattered times, a switched-off source and
    // withdrawn rows in between.
    TempDir dir;
    CorpusStore store((dir / "corpus.sqlite").string());
    SourceBatch imessage{{conversation("a")}, {}, {}}, whatsapp{{conversation("w")}, {}, {}};
    for (int i = 0; i < 6000; ++i) {
        double sentAt = static_cast<double>((i * 7919) % 6000) * 10.0; // distinct, not in id order
        std::string text = std::string(i % 3 == 0 ? "common rare" : "common") + " n" + std::to_string(i);
        imessage.messages.push_back(textMessage("i" + std::to_string(i), "a", text, sentAt));
        if (i % 4 == 0)
            whatsapp.messages.push_back(textMessage("w" + std::to_string(i), "w", text, sentAt + 1));
    }
    store.ingest(imessage, SourceID::imessage, Date{1});
    store.ingest(whatsapp, SourceID::whatsapp, Date{1});
    SourceBatch withdrawn{{}, {}, {}};
    for (int i = 0; i < 6000; i += 5)
        withdrawn.messages.push_back(tombstone("i" + std::to_string(i), "a"));
    store.ingest(withdrawn, SourceID::imessage, Date{2});

    auto expected = [&](const std::string &word, int limit) {
        std::vector<std::string> texts;
        for (const auto &row :
             store.db().query("SELECT text FROM message WHERE source IN (" + store.enabledSourceSQLList() +
                                  ") AND text IS NOT NULL AND (' ' || text || ' ') LIKE ?1 ORDER BY "
                                  "sent_at_us DESC LIMIT ?2",
                              {"% " + word + " %", limit}))
            texts.push_back(*row.string("text"));
        return texts;
    };
    auto found = [&](const std::string &query, int limit) { return pageTexts(store, query, limit); };
    for (int limit : {1, 50, 5000}) {
        EXPECT_EQ(found("common", limit), expected("common", limit)) << limit;
        EXPECT_EQ(found("rare", limit), expected("rare", limit)) << limit;
    }
    store.setSource(SourceID::whatsapp, true);
    EXPECT_EQ(found("common", 100), expected("common", 100));
    EXPECT_EQ(found("COMMON rare", 10).size(), 10u);
}

TEST(CorpusSearch, PagesAreNewestFirstWhateverOrderRowsCameIn) {
    // Stored order against time: a first sync of recent messages, a source synced later with
    // older ones, then late arrivals with the first sync's times (equal times across page
    // boundaries) and a few newer still.
    TempDir dir;
    CorpusStore store((dir / "corpus.sqlite").string());
    auto message = [](const std::string &id, const std::string &conversation, int n, double sentAt) {
        std::string text = "word n" + std::to_string(n);
        if (n % 7 == 0) text += " pair";
        if (n == 42) text += " solo";
        return textMessage(id, conversation, text, sentAt);
    };
    SourceBatch first{{conversation("a")}, {}, {}}, later{{conversation("w")}, {}, {}}, late{{}, {}, {}};
    for (int i = 0; i < 300; ++i)
        first.messages.push_back(message("i" + std::to_string(i), "a", i, 1000 + i));
    for (int i = 300; i < 500; ++i)
        later.messages.push_back(message("w" + std::to_string(i), "w", i, 500 + i / 2));
    for (int i = 500; i < 600; ++i)
        late.messages.push_back(
            message("l" + std::to_string(i), "a", i, i < 505 ? 2000 + i : 1000 + (i * 37) % 300));
    store.ingest(first, SourceID::imessage, Date{1});
    store.ingest(later, SourceID::whatsapp, Date{2});
    store.ingest(late, SourceID::imessage, Date{3});

    auto found = [&](const std::string &word, std::int64_t limit) { return pageTexts(store, word, limit); };
    auto compareAll = [&](const char *label) {
        for (const char *word : {"word", "pair", "solo", "none"})
            for (std::int64_t limit : {1, 5, 6, 50, 150, 301, 1000})
                EXPECT_EQ(found(word, limit), referencePage(store, word, limit))
                    << label << " " << word << " " << limit;
    };
    compareAll("imessage");
    EXPECT_EQ(found("word", 3), (std::vector<std::string>{"word n504 pair", "word n503", "word n502"}));
    // Equal times: the later stored first (n511 and n7 share a time).
    const auto page = found("pair", 80);
    auto at = [&](const std::string &text) {
        return std::find(page.begin(), page.end(), text) - page.begin();
    };
    EXPECT_EQ(at("word n511 pair"), at("word n7 pair") - 1);
    store.setSource(SourceID::whatsapp, true);
    compareAll("both sources");
    // A corpus without the time index reads every match, with the same pages.
    store.db().execute("DROP INDEX idx_message_sent_at");
    compareAll("no time index");
}

TEST(CorpusSearch, PagesHoldAcrossManyBlocksOfIds) {
    // Thousands of ids: a source in time order, a second synced later with older times, late
    // arrivals in small batches (older times, and two newest), and times equal in eights, some
    // eights across the boundaries between runs of ids.
    TempDir dir;
    const auto path = (dir / "corpus.sqlite").string();
    auto store = std::make_unique<CorpusStore>(path);
    auto message = [](const std::string &id, const std::string &conversation, int n, double sentAt) {
        std::string text = "word n" + std::to_string(n);
        if (n % 7 == 0) text += " pair";
        if (n % 97 == 0) text += " sparse";
        if (n == 3001 || n == 4010) text += " solo";
        return textMessage(id, conversation, text, sentAt);
    };
    SourceBatch first{{conversation("a")}, {}, {}}, later{{conversation("w")}, {}, {}};
    for (int i = 0; i < 2000; ++i)
        first.messages.push_back(message("i" + std::to_string(i), "a", i, 10000 + i - (i + 4) % 8));
    for (int i = 2000; i < 4000; ++i)
        later.messages.push_back(message("w" + std::to_string(i), "w", i, i - 2000));
    store->ingest(first, SourceID::imessage, Date{1});
    store->ingest(later, SourceID::whatsapp, Date{2});
    for (int start = 4000; start < 4040; start += 10) {
        SourceBatch late{{}, {}, {}};
        for (int i = start; i < start + 10; ++i)
            late.messages.push_back(
                message("l" + std::to_string(i), "a", i, i >= 4038 ? 20000 + i : 10000 + (i * 37) % 2000));
        store->ingest(late, SourceID::imessage, Date{3});
    }

    auto compareAll = [&](const char *label) {
        for (const char *word : {"word", "pair", "sparse", "solo", "none"})
            for (std::int64_t limit : {1, 5, 8, 50, 300, 5000})
                EXPECT_EQ(pageTexts(*store, word, limit), referencePage(*store, word, limit))
                    << label << " " << word << " " << limit;
    };
    compareAll("imessage");
    store->setSource(SourceID::whatsapp, true);
    compareAll("both sources");
    // A time changed in place, low in the ids (nothing here does that, but the blocks follow).
    store->db().run("UPDATE message SET sent_at_us = (SELECT MAX(sent_at_us) + 1 FROM message)\n"
                    "WHERE source_message_id = 'i5'");
    compareAll("a time moved");
    // A corpus from before the blocks gets them on its next open, filled from its rows.
    store->db().execute("DROP TRIGGER message_time_block_insert; DROP TRIGGER message_time_block_update;\n"
                        "DROP TABLE message_time_block;");
    compareAll("no blocks");
    store.reset();
    store = std::make_unique<CorpusStore>(path);
    compareAll("blocks filled on open");
}

TEST(CorpusSearch, ACorpusTheDiskCannotGiveItsBlocksStillOpensAndSearches) {
    TempDir tmp;
    const auto disk = tmp / "disk";
    std::filesystem::create_directory(disk);
    // No file may grow past this: the log below is already larger, so every write it takes fails.
    constexpr std::size_t kRoom = 64 * 1024;
    const int code = runWithFullDisk(FullDisk::fileSizeLimit, disk, kRoom, [&](const DiskSpace &space) {
        const std::string path = (disk / "corpus.sqlite").string();
        CorpusStore earlier(path); // keeps the log and its index open
        SourceBatch batch{{conversation("a")}, {}, {}};
        for (int i = 0; i < 600; ++i)
            batch.messages.push_back(
                textMessage("i" + std::to_string(i), "a", "word n" + std::to_string(i), i));
        earlier.ingest(batch, SourceID::imessage, Date{1});
        earlier.db().execute(
            "DROP TRIGGER message_time_block_insert; DROP TRIGGER message_time_block_update;\n"
            "DROP TABLE message_time_block;");
        std::error_code ec;
        if (std::filesystem::file_size(path + "-wal", ec) <= kRoom) return 5;
        const auto newest = [](CorpusStore &store) {
            return pageTexts(store, "word", 2) == std::vector<std::string>{"word n599", "word n598"};
        };
        const auto hasBlocks = [](CorpusStore &store) {
            return !store.db().query(corpus_schema::kTimeBlocksExistSQL).empty();
        };
        space.fill();
        {
            CorpusStore full(path);
            if (hasBlocks(full)) return 1;
            if (!newest(full)) return 2;
        }
        space.makeRoom();
        CorpusStore roomy(path);
        if (!hasBlocks(roomy)) return 3;
        return newest(roomy) ? 0 : 4;
    });
    EXPECT_EQ(code, 0);
}

TEST(CorpusSearch, APageComesFromOneStateOfTheCorpus) {
    // Three runs of ids: the newest matches on top, a run of old ones below them, and under that
    // a newer message that is no match yet. The walk steps over the middle run to the lowest.
    TempDir dir;
    const auto path = (dir / "corpus.sqlite").string();
    CorpusStore store(path);
    SourceBatch batch{{conversation("a")}, {textMessage("f", "a", "other f", 95)}, {}};
    const auto fillTo = [&](std::size_t count) {
        while (batch.messages.size() < count)
            batch.messages.push_back(
                textMessage("x" + std::to_string(batch.messages.size()), "a", "filler", 1));
    };
    fillTo(255);
    batch.messages.push_back(textMessage("d", "a", "word d", 10));
    fillTo(511);
    batch.messages.push_back(textMessage("a2", "a", "word a2", 90));
    batch.messages.push_back(textMessage("a", "a", "word a", 100));
    store.ingest(batch, SourceID::imessage, Date{1});

    // Another connection withdraws the newest match and makes the lowest one a match while the
    // search is under way.
    CorpusStore other(path);
    bool written = false;
    store.db().observeStatements([&](std::string_view sql, double) {
        if (written || sql.find("FROM message_time_block") == std::string_view::npos) return;
        written = true;
        other.ingest(SourceBatch{{}, {textMessage("f", "a", "word f", 95), tombstone("a", "a")}, {}},
                     SourceID::imessage, Date{2});
    });
    const auto page = pageTexts(store, "word", 2);
    store.db().observeStatements({});
    ASSERT_TRUE(written);
    EXPECT_EQ(page, (std::vector<std::string>{"word a", "word a2"}));
    EXPECT_FALSE(store.db().isInTransaction());
    EXPECT_EQ(pageTexts(store, "word", 2), (std::vector<std::string>{"word f", "word a2"}));
}
