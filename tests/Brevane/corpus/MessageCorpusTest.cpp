#include "corpus/MessageCorpus.hpp"

#include "CorpusTestHelpers.hpp"
#include "sources/IMessageSource.hpp"

#include <gtest/gtest.h>

using namespace brevane;
using namespace lumora::test;
namespace fs = std::filesystem;

namespace {

class FakeSource : public MessageSource {
  public:
    explicit FakeSource(SourceID id) : m_id(id) {}
    SourceID id() const override { return m_id; }
    std::string displayName() const override { return "Fake"; }
    SourceBatch read(const std::optional<Watermark> &since) override {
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
    MessageCorpus corpus((dir / "new" / "corpus.sqlite").string());
    FakeSource source(SourceID::imessage);
    source.batch = SourceBatch{{conversation("c")}, {textMessage("m", "c", "hi")}, Watermark{"7"}};
    auto details = corpus.syncDetailed(source);
    EXPECT_EQ(details.result, (CorpusSyncResult{1, 1}));
    EXPECT_EQ(corpus.sync(source), (CorpusSyncResult{0, 1}));
    ASSERT_EQ(source.calls.size(), 2u);
    EXPECT_EQ(source.calls[0], std::nullopt);
    EXPECT_EQ(source.calls[1], Watermark{"7"});
    EXPECT_EQ(corpus.messageCount(), 1);

    source.fail = true;
    EXPECT_THROW(corpus.sync(source), std::runtime_error);
    EXPECT_EQ(corpus.store().watermark(SourceID::imessage), Watermark{"7"});
}

TEST(MessageCorpus, DisabledSourceIsNeverRead) {
    TempDir dir;
    MessageCorpus corpus((dir / "corpus.sqlite").string());
    FakeSource whatsapp(SourceID::whatsapp);
    try {
        corpus.syncDetailed(whatsapp);
        FAIL() << "synced a disabled source";
    } catch (const CorpusError &e) {
        EXPECT_EQ(e, CorpusError::sourceDisabled(SourceID::whatsapp));
    }
    EXPECT_TRUE(whatsapp.calls.empty());
    corpus.setSource(SourceID::whatsapp, true);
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
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}
