// The source watcher over real files: baselines, changes, the debounce while a refresh runs,
// and the heartbeat's awake hours and half-hour spacing.
#include "LumoraKivApp/state/KivAgentService.hpp"
#include "tests/LumoraKivApp/state/AnalysisTestEnv.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/sources/SourceID.hpp"
#include "Brevane/sources/WhatsAppSource.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lumora;
using namespace lumora::test;

// Makes the file if it is missing, then shifts its modification time from the value it has, not
// from the clock. Shifts therefore add up: two calls with 5 leave it 10 s later, a negative value
// moves it back, and 0 only makes sure the file exists.
void touch(const std::filesystem::path &file, int secondsLater) {
    if (!std::filesystem::exists(file)) AppStateEnv::write(file, "x");
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) +
                                               std::chrono::seconds(secondsLater));
}

// A watcher over a state that is not ready, so the refreshes it asks for start no run.
struct Watch {
    Watch() {
        // The database must exist before the first tick, which then records its baseline. A file
        // first seen on a later tick would only get its baseline there, and the tests' first
        // change to it would go unnoticed.
        touch(env.paths.messagesDatabase, 0);
        state = env.make();
        state->setPhase(KivAppState::CheckingAccess{});
        watcher.setState(state.get());
    }
    // The order of these members matters: they are destroyed in reverse, so the watcher goes
    // before the state it points to, and the state before the environment whose clock and paths it
    // uses.
    AppStateEnv env;
    std::unique_ptr<KivAppState> state;
    KivAgentService watcher{[this] { return env.now; }};
};

// 03:00 UTC: outside the awake hours, so no tick starts a heartbeat.
const brevane::Date kNight = brevane::Date::fromUnixSeconds(1'741'143'600);

} // namespace

TEST(KivAgentService, ChangesTriggerARefreshOnlyAfterTheBaseline) {
    // Pins the local zone, so that kNight reads as 03:00 on a machine set to another zone.
    ScopedTimeZone zone("UTC");
    Watch w;
    const std::string wal = w.env.paths.messagesDatabase.string() + "-wal";
    w.watcher.tick(kNight);
    EXPECT_FALSE(w.watcher.lastTriggerAt()); // the first tick only records baselines

    touch(wal, 0); // a new file: its baseline, not a change
    w.watcher.tick(kNight.adding(30));
    EXPECT_FALSE(w.watcher.lastTriggerAt());

    touch(wal, 5);
    w.watcher.tick(kNight.adding(60));
    EXPECT_EQ(w.watcher.lastTriggerAt(), kNight.adding(60));

    // The file goes from 5 s after its first time to 55 s before it. The last trigger stays at +60
    // although a minute has passed, so the spacing of requests is not what holds this one back.
    touch(wal, -60); // backwards: remembered, not a change
    w.watcher.tick(kNight.adding(120));
    EXPECT_EQ(w.watcher.lastTriggerAt(), kNight.adding(60));
}

TEST(KivAgentService, AChangeDuringARefreshWaitsForTheFirstFreeTick) {
    ScopedTimeZone zone("UTC");
    Watch w;
    const auto db = w.env.paths.messagesDatabase;
    w.watcher.tick(kNight);
    touch(db, 5);
    w.watcher.tick(kNight.adding(30));
    ASSERT_EQ(w.watcher.lastTriggerAt(), kNight.adding(30));

    // The only change after the request at +30. Nothing touches the file again, so the request at
    // +60 shows that the busy ticks in between did not lose it.
    touch(db, 5);
    w.state->setRefreshing(true);
    w.watcher.tick(kNight.adding(40));
    w.watcher.tick(kNight.adding(50));
    EXPECT_EQ(w.watcher.lastTriggerAt(), kNight.adding(30));
    w.state->setRefreshing(false);
    // Work analysis is a separate busy flag from the refresh; the tick at +55 runs with only this
    // one set.
    w.state->setAnalyzingWork(true);
    w.watcher.tick(kNight.adding(55));
    w.state->setAnalyzingWork(false);
    w.watcher.tick(kNight.adding(58)); // free, but under 30 s after the last request
    EXPECT_EQ(w.watcher.lastTriggerAt(), kNight.adding(30));
    // Exactly 30 s after the request at +30: the limit itself is enough.
    w.watcher.tick(kNight.adding(60));
    EXPECT_EQ(w.watcher.lastTriggerAt(), kNight.adding(60));
}

TEST(KivAgentService, HeartbeatsInAwakeHoursHalfAnHourApart) {
    ScopedTimeZone zone("UTC");
    // Counts from midnight UTC, so at(12, 30) is 45,000 s later.
    const auto at = [](int hour, int minute) {
        return brevane::Date::fromUnixSeconds(1'741'132'800 + hour * 3600 + minute * 60);
    };
    struct Case {
        const char *name;
        brevane::Date now;
        bool starts;
    };
    // Both edges of the awake hours: 08:00 is inside and 22:00 is already outside.
    const std::vector<Case> cases = {
        {"21:59", at(21, 59), true},
        {"22:00", at(22, 0), false},
        {"07:59", at(7, 59), false},
        {"08:00", at(8, 0), true},
    };
    for (const auto &c : cases) {
        // A new watcher for each case, so the half-hour spacing after one heartbeat cannot decide
        // the next case.
        Watch w;
        w.watcher.tick(c.now);
        EXPECT_EQ(w.watcher.lastHeartbeatAt().has_value(), c.starts) << c.name;
    }

    Watch w;
    w.watcher.tick(at(12, 0));
    w.watcher.tick(at(12, 0).adding(30));
    EXPECT_EQ(w.watcher.lastHeartbeatAt(), at(12, 0));
    w.watcher.tick(at(12, 30));
    EXPECT_EQ(w.watcher.lastHeartbeatAt(), at(12, 30));

    // A tick that asks for a refresh starts no heartbeat.
    touch(w.env.paths.messagesDatabase, 5);
    // An hour after the last heartbeat, so one is due; the changed database takes the tick
    // instead.
    w.watcher.tick(at(13, 30));
    EXPECT_EQ(w.watcher.lastTriggerAt(), at(13, 30));
    EXPECT_EQ(w.watcher.lastHeartbeatAt(), at(12, 30));
}

TEST(KivAgentService, PausedTicksDoNothing) {
    ScopedTimeZone zone("UTC");
    Watch w;
    w.watcher.tick(kNight);
    w.watcher.setPaused(true);
    touch(w.env.paths.messagesDatabase, 5);
    // Twelve hours after 03:00 is 15:00, within the awake hours, so only the pause holds back both
    // the refresh and the heartbeat.
    w.watcher.tick(kNight.adding(12 * 3600)); // noon: a heartbeat would be due
    EXPECT_FALSE(w.watcher.lastTriggerAt());
    EXPECT_FALSE(w.watcher.lastHeartbeatAt());
    // The change made while paused is seen after.
    w.watcher.setPaused(false);
    // The paused tick did not take the new file time as its baseline, so the difference from the
    // first tick still counts.
    w.watcher.tick(kNight.adding(12 * 3600 + 30));
    EXPECT_TRUE(w.watcher.lastTriggerAt());
}

TEST(KivAgentService, StartingWatchesOutsideDemoModeOnly) {
    AppStateEnv env;
    auto demo = env.make({"--demo"});
    KivAgentService demoWatcher([&env] { return env.now; });
    demoWatcher.setState(demo.get());
    demoWatcher.start();
    EXPECT_FALSE(demoWatcher.isWatching());

    auto real = env.make();
    KivAgentService watcher([&env] { return env.now; });
    watcher.setState(real.get());
    watcher.start();
    EXPECT_TRUE(watcher.isWatching());
}

TEST(KivAgentService, WatchedPathsAddWhatsAppWhenItIsOn) {
    AppStateEnv env;
    auto state = env.make();
    const auto db = env.paths.messagesDatabase.string();
    // Neither file has been made here: the paths are listed whether or not they exist.
    EXPECT_EQ(state->watchedSourcePaths(), (std::vector<std::string>{db, db + "-wal"}));

    const auto store = brevane::WhatsAppSource::defaultContainerURL(env.paths) / "ChatStorage.sqlite";
    AppStateEnv::write(store, "x");
    {
        // The inner scope closes this corpus before the next state is made over the same folder.
        brevane::MessageCorpus corpus(brevane::MessageCorpus::defaultArchiveURL(env.paths).string());
        corpus.setSource(brevane::SourceID::whatsapp, true);
    }
    auto withWhatsApp = env.make();
    // The WhatsApp status is still being read after the state is made; paths asked for before that
    // ends could lack the store.
    ASSERT_TRUE(processUntil([&] { return !withWhatsApp->isReadingWhatsAppStatus(); }));
    EXPECT_EQ(withWhatsApp->watchedSourcePaths(),
              (std::vector<std::string>{db, db + "-wal", store.string(), store.string() + "-wal"}));
}
