// The demo film's script on a fake timer: which scene and tab show at which moment, and where a
// cancelled film stops.
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

using lumora::test::AppStateEnv;
using Scene = KivAppState::DemoFilmScene;
using Tab = KivAppState::Tab;

// Holds queue here; fireNext() lets the oldest one end and advances the fake clock by it.
struct FakeFilmTimer {
    // The state keeps a callback that points at this timer, so the timer must stay in place for as
    // long as the film may ask for another hold.
    void install(KivAppState &state) {
        state.setFilmTimer([this](int ms, std::function<void()> fire) {
            queue.push_back({ms, std::move(fire)});
        });
    }
    void fireNext() {
        // The hold is taken off the queue and the clock moved on before fire runs, because fire
        // may queue the next hold and the frames it causes are stamped with elapsedMs. The queue
        // must not be empty.
        auto [ms, fire] = std::move(queue.front());
        queue.pop_front();
        elapsedMs += ms;
        fire();
    }
    std::deque<std::pair<int, std::function<void()>>> queue;
    int elapsedMs = 0;
};

struct Frame {
    int atMs;
    Scene scene;
    Tab tab;
    bool operator==(const Frame &) const = default;
};

// Lets gtest print a differing frame as time, scene and tab.
std::ostream &operator<<(std::ostream &out, const Frame &f) {
    return out << f.atMs << "ms " << lumora::word(f.scene) << "/" << lumora::word(f.tab);
}

TEST(DemoFilm, PlaysTheScriptAndStopsWhereItIsCancelled) {
    struct Case {
        const char *name;
        int holdsBeforeCancel; // -1: never cancelled
        std::vector<Frame> frames;
    };
    // The gaps between the frames of the undisturbed film are 2000, 3800 and 3400 ms. A cancelled
    // film must show exactly the leading part of that list.
    const std::vector<Case> cases = {
        {"undisturbed",
         -1,
         {{0, Scene::today, Tab::desk},
          {2000, Scene::agent, Tab::agent},
          {5800, Scene::relationships, Tab::relationships},
          {9200, Scene::callToAction, Tab::relationships}}},
        {"cancelled in the second hold", 1, {{0, Scene::today, Tab::desk}, {2000, Scene::agent, Tab::agent}}},
        {"cancelled in the first hold", 0, {{0, Scene::today, Tab::desk}}},
    };
    for (const auto &c : cases) {
        AppStateEnv env;
        auto state = env.make({"--demo-film"});
        // Starting away from the desk makes the film's first move a change of tab, which gives the
        // frame at 0 ms.
        state->setTab(Tab::contacts);
        FakeFilmTimer timer;
        timer.install(*state);
        std::vector<Frame> frames;
        // Connected after the setTab above, so that change is not recorded. The scene is read
        // while the tab changes, so the film has to set the scene before the tab.
        QObject::connect(state.get(), &KivAppState::tabChanged, [&] {
            frames.push_back({timer.elapsedMs, state->demoFilmScene(), state->tab()});
        });
        // The last scene stays on the relationships tab, so no tabChanged announces it. The other
        // scenes are left out here because they would be recorded twice.
        QObject::connect(state.get(), &KivAppState::demoFilmSceneChanged, [&] {
            if (state->demoFilmScene() == Scene::callToAction)
                frames.push_back({timer.elapsedMs, state->demoFilmScene(), state->tab()});
        });
        state->playDemoFilm();
        for (int fired = 0; !timer.queue.empty(); ++fired) {
            // fired counts the holds that have ended. With 1, the first hold has run out and the
            // second is pending when the film is cancelled; that hold still fires, but must add no
            // frame and queue nothing more.
            if (fired == c.holdsBeforeCancel) state->cancelDemoFilm();
            timer.fireNext();
        }
        EXPECT_EQ(frames, c.frames) << c.name;
        EXPECT_EQ(state->demoFilmScene(), c.frames.back().scene) << c.name;
        EXPECT_EQ(state->tab(), c.frames.back().tab) << c.name;
    }
}

TEST(DemoFilm, OtherLaunchesReturnAtOnce) {
    for (const auto &flags : std::vector<std::vector<std::string>>{{}, {"--demo"}, {"--demo-draft"}}) {
        AppStateEnv env;
        auto state = env.make(flags);
        state->setTab(Tab::contacts);
        FakeFilmTimer timer;
        timer.install(*state);
        // Without the film flag no hold is queued, and the tab chosen above stays.
        state->playDemoFilm();
        EXPECT_TRUE(timer.queue.empty());
        EXPECT_EQ(state->tab(), Tab::contacts);
        EXPECT_EQ(state->demoFilmScene(), Scene::today);
    }
}

TEST(DemoFilm, HoldAnswersFalseOnceCancelled) {
    AppStateEnv env;
    auto state = env.make({"--demo-film"});
    std::vector<bool> answers;
    auto record = [&answers](bool go) { answers.push_back(go); };

    // On the real timer: zero seconds end on the next turn of the loop.
    state->filmHold(0, record);
    EXPECT_TRUE(lumora::test::processUntil([&] { return !answers.empty(); }));

    state->playDemoFilm();
    state->cancelDemoFilm();
    // The answer is expected with no turn of the event loop in between, so a hold asked for after
    // the cancel must call back at once, even on the real timer.
    state->filmHold(0, record);
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

} // namespace
