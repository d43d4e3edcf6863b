// The film window's set-up: the numbers it writes, when its checks run, and the two files.
#include "LumoraKivApp/shell/KivFilmWindowConfigurator.hpp"
#include "tests/support/QtTestSupport.hpp"
#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickWindow>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using Configurator = KivFilmWindowConfigurator;

TEST(FilmWindow, RoundsHalvesAwayFromZero) {
    struct Case {
        double value;
        std::int64_t rounded;
    };
    for (const auto &c : std::vector<Case>{{100.5, 101}, {-0.5, -1}, {99.49, 99}, {-1.5, -2}, {0, 0}})
        EXPECT_EQ(Configurator::roundedPoint(c.value), c.rounded) << c.value;
}

TEST(FilmWindow, RectCountsYDownFromTheScreensTop) {
    struct Case {
        QRectF window;
        QRectF screen;
        const char *text;
    };
    // In the second case the screen starts at y = 1080, so 1197.4 - 1080 = 117.4 is written as
    // 117. Sizes are rounded too: 899.6 becomes 900.
    const std::vector<Case> cases = {
        // A 1,117-point screen with the window's top 1,000 points above its bottom edge.
        {{100.5, 117, 1600, 900}, {0, 0, 1920, 1117}, "101,117,1600,900"},
        {{-0.5, 1197.4, 1600.4, 899.6}, {0, 1080, 1920, 1117}, "-1,117,1600,900"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Configurator::rectText(c.window, c.screen), c.text);
}

// Replaces the configurator's timer with a queue, so the checks run at once and can be counted.
// The callbacks hold a pointer to this object, so it must stay in place and alive while checks
// run.
struct Checks {
    explicit Checks(Configurator &configurator) {
        configurator.setScheduler([this](int ms, std::function<void()> check) {
            EXPECT_EQ(ms, 80);
            queue.push_back(std::move(check));
        });
        // Records the number of the check that did the set-up; 0 means that it never happened.
        configurator.onConfigured = [this](QQuickWindow &) { configuredAt = run; };
    }
    // Runs the pending checks; `before(n)` runs ahead of the n-th (1-based).
    void runAll(const std::function<void(int)> &before = {}) {
        while (!queue.empty()) {
            // The check is taken off the queue before it runs, because running it may push the
            // next one onto the same queue.
            auto check = std::move(queue.front());
            queue.pop_front();
            ++run;
            if (before) before(run);
            check();
        }
    }
    std::deque<std::function<void()>> queue;
    int run = 0;
    int configuredAt = 0;
};

TEST(FilmWindow, ChecksUntilTheItemHasAWindow) {
    lumora::test::guiApp();
    struct Case {
        const char *name;
        bool filmMode;
        int windowAtCheck; // 0: never
        int checks;
        int configuredAt;
    };
    // Outside the film nothing is scheduled, even though a window would be ready at the first
    // check. Without a window the configurator gives up after 21 checks, and success at the fifth
    // schedules no sixth.
    const std::vector<Case> cases = {
        {"not in the film", false, 1, 0, 0},
        {"window at the fifth check", true, 5, 5, 5},
        {"window from the start", true, 1, 1, 1},
        {"never a window", true, 0, 21, 0},
    };
    for (const auto &c : cases) {
        lumora::test::TempDir hooks;
        // Declared before the configurator, so the window outlives the item that is parented into
        // it.
        QQuickWindow window;
        Configurator configurator;
        configurator.setHookFolder(hooks.path());
        Checks checks(configurator);
        configurator.setFilmMode(c.filmMode);
        configurator.start();
        checks.runAll([&](int n) {
            // The parent is set just ahead of the n-th check, so that check is the first to find a
            // window.
            if (n == c.windowAtCheck) configurator.setParentItem(window.contentItem());
        });
        // An override cursor belongs to the whole application, so one set in this case must not
        // carry over to the next. With none set, the call does nothing.
        QGuiApplication::restoreOverrideCursor();
        EXPECT_EQ(checks.run, c.checks) << c.name;
        EXPECT_EQ(checks.configuredAt, c.configuredAt) << c.name;
        const bool configured = c.configuredAt > 0;
        // Checked both ways: the id file must be there after a set-up and absent without one.
        EXPECT_EQ(std::filesystem::exists(hooks / Configurator::kIdFileName), configured) << c.name;
        if (configured) {
            EXPECT_EQ(window.title(), QStringLiteral("Ostrel")) << c.name;
            EXPECT_EQ(lumora::test::readText(hooks / Configurator::kIdFileName),
                      std::to_string(window.winId()));
            EXPECT_TRUE(std::filesystem::exists(hooks / Configurator::kRectFileName)) << c.name;
        }
    }
}

TEST(FilmWindow, APlantedLinkIsReplacedNotFollowed) {
    lumora::test::guiApp();
    lumora::test::TempDir hooks;
    lumora::test::writeText(hooks / "victim", "keep");
    // Both output names start as links to the same file, so a write that followed either link
    // would change its "keep".
    std::filesystem::create_symlink(hooks / "victim", hooks / Configurator::kIdFileName);
    std::filesystem::create_symlink(hooks / "victim", hooks / Configurator::kRectFileName);
    QQuickWindow window;
    Configurator configurator(window.contentItem());
    configurator.setHookFolder(hooks.path());
    Checks checks(configurator);
    configurator.configure(0);
    checks.runAll();
    QGuiApplication::restoreOverrideCursor();
    // The text shows that nothing was written through the links; the loop below shows that the
    // names themselves are no longer links.
    EXPECT_EQ(lumora::test::readText(hooks / "victim"), "keep");
    for (const char *name : {Configurator::kIdFileName, Configurator::kRectFileName})
        EXPECT_FALSE(std::filesystem::is_symlink(hooks / name)) << name;
}

} // namespace
