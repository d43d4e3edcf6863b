// The film caption follows the state's scene: the tagline and the highlighted step.
#include "LumoraKivApp/shell/KivDemoFilmModel.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

#include <gtest/gtest.h>

namespace {

using Scene = KivAppState::DemoFilmScene;

TEST(DemoFilmCaption, FollowsTheScene) {
    struct Case {
        Scene scene;
        const char *tagline;
        int step;
        bool card;
    };
    // The order matters to the count at the end: today comes first because the state already
    // starts there, so setting it changes nothing.
    const std::vector<Case> cases = {
        {Scene::today, "Know what needs you.", 0, false},
        {Scene::agent, "Connect the signals.", 1, false},
        {Scene::relationships, "A CRM that organizes itself.", 2, false},
        {Scene::callToAction, "", 3, true},
    };
    lumora::test::AppStateEnv env;
    auto state = env.make({"--demo-film"});
    KivDemoFilmModel model;
    // The model gets its state before the counter is connected, so a signal sent while attaching
    // would not be counted.
    model.setAppState(state.get());
    int changes = 0;
    QObject::connect(&model, &KivDemoFilmModel::changed, [&changes] { ++changes; });
    for (const auto &c : cases) {
        state->setDemoFilmScene(c.scene);
        EXPECT_EQ(model.tagline().toStdString(), c.tagline) << lumora::word(c.scene);
        EXPECT_EQ(model.step(), c.step) << lumora::word(c.scene);
        EXPECT_EQ(model.showsCallToAction(), c.card) << lumora::word(c.scene);
    }
    // Four scenes are set and the first is no change, which leaves 4 - 1 = 3 signals.
    EXPECT_EQ(changes, 3) << "today was already the scene";
}

} // namespace
