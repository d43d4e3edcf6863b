// The corpus under faults, through the state's runs over a real Messages database: a damaged
// corpus is made again and the launch reaches Today with every thread, said in the notice; a
// corpus another process holds locked keeps what it holds on show and the notice names the cause,
// and with nothing to show the failure screen does.
#include "tests/LumoraKivApp/state/AnalysisTestEnv.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/sources/SQLiteDB.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace lumora;
using namespace lumora::test;

constexpr const char *kBusySentence = "A database was busy. Try again in a moment.";

std::string faultNotices(const KivAppState &state) {
    std::string out;
    for (const auto &file : state.setAsideFiles())
        out += file.sentence + "\n";
    return out;
}

class CorpusFaultRuns : public ::testing::Test {
  public:
    void SetUp() override {
        if (!std::filesystem::exists(makeChatDBTool())) GTEST_SKIP() << "make-chatdb is not built";
        ASSERT_TRUE(makeChatDB(env.paths.messagesDatabase, 300));
        corpus = brevane::MessageCorpus::defaultArchiveURL(env.paths).string();
    }
    std::unique_ptr<KivAppState> launch() {
        auto state = env.make();
        state->start();
        EXPECT_TRUE(settle(*state));
        return state;
    }
    AppStateEnv env;
    std::string corpus;
};

} // namespace

TEST_F(CorpusFaultRuns, ADamagedCorpusIsMadeAgainAndTheLaunchReachesToday) {
    int threads = 0;
    {
        auto first = launch();
        ASSERT_TRUE(isReady(*first));
        threads = first->threadCount();
        ASSERT_GT(threads, 0);
    }
    std::int64_t page = 0;
    std::int64_t size = 0;
    {
        brevane::SQLiteDB db(corpus, false);
        db.execute("PRAGMA wal_checkpoint(TRUNCATE)");
        page = *db.query("SELECT rootpage FROM sqlite_master WHERE name = 'message'")
                    .front()
                    .integer("rootpage");
        size = *db.query("PRAGMA page_size").front().integer("page_size");
    }
    {
        std::fstream file(corpus, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp((page - 1) * size);
        const std::string garbage(static_cast<std::size_t>(size), 'Z');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    auto next = launch();
    ASSERT_TRUE(isReady(*next)) << next->phaseName().toStdString();
    EXPECT_EQ(next->threadCount(), threads);
    const auto told = faultNotices(*next);
    EXPECT_NE(told.find("built it again"), std::string::npos) << told;
    EXPECT_NE(told.find(corpus + ".unreadable-"), std::string::npos) << told;
}

TEST_F(CorpusFaultRuns, ALockedCorpusKeepsWhatItHoldsOnShowAndNamesTheCause) {
    auto state = launch();
    ASSERT_TRUE(isReady(*state));
    const int threads = state->threadCount();
    {
        brevane::SQLiteDB other(corpus, false);
        other.execute("BEGIN IMMEDIATE");
        state->refresh();
        ASSERT_TRUE(settle(*state));
        EXPECT_TRUE(isReady(*state)) << state->phaseName().toStdString();
        EXPECT_EQ(state->threadCount(), threads);
        EXPECT_NE(faultNotices(*state).find(kBusySentence), std::string::npos) << faultNotices(*state);
        other.execute("ROLLBACK");
    }
    // The next sync that goes through takes the notice back.
    state->refresh();
    ASSERT_TRUE(settle(*state));
    EXPECT_EQ(faultNotices(*state).find(kBusySentence), std::string::npos);
}

TEST_F(CorpusFaultRuns, WithNothingToShowTheFailureScreenNamesTheCause) {
    // An empty corpus another process holds locked.
    brevane::MessageCorpus(corpus).messageCount();
    brevane::SQLiteDB other(corpus, false);
    other.execute("BEGIN IMMEDIATE");
    auto state = launch();
    EXPECT_EQ(state->phaseValue(), KivAppState::Phase{KivAppState::Failed{kBusySentence}});
}
