// The decisions file when it goes wrong, as the user meets it: a save refused by the folder and
// retried from the failure screen or a refresh, and a file that cannot be read told once in the
// window with where it really is.
#include "LumoraKivApp/shell/KivShellModel.hpp"
#include "tests/LumoraKivApp/state/AnalysisTestEnv.hpp"
#include "tests/support/QmlPageHarness.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

namespace {

using lumora::test::AppStateEnv;
using lumora::test::readText;
namespace fs = std::filesystem;

} // namespace

// Try again saves the change first: while the folder refuses it the failure screen stays and
// names what failed; once the folder takes it, the change is on disk and the app goes on (here,
// without a Messages database, to the access screen).
TEST(AppStateDecisionsFile, TryAgainAfterAFailedSaveSavesFirst) {
    const int code = lumora::test::asNobodyWhenRoot([] {
        AppStateEnv env;
        auto state = env.make();
        auto decisions = state->dispositions();
        decisions.onboardingCompleted = true;
        state->setDispositions(decisions);
        state->saveDispositions();
        state->setPhase(KivAppState::Ready{});
        KivShellModel shell;
        shell.setAppState(state.get());
        decisions.mutedHandles.insert("+15550100");

        const lumora::test::WritableAgain writable{env.support()};
        if (::chmod(env.support().c_str(), 0500) != 0) return 10;
        state->setDispositions(decisions);
        state->saveDispositions();
        if (shell.content() != QStringLiteral("failure")) return 1;
        if (shell.failureHeadline() != QString::fromUtf8(KivShellModel::kSaveFailureHeadline)) return 2;
        if (!shell.failureDetail().startsWith(QStringLiteral("Not saved: ")) ||
            !shell.failureDetail().contains(QStringLiteral("Permission denied")))
            return 3;
        shell.recheckAccess(); // the folder still refuses
        if (shell.content() != QStringLiteral("failure") || !state->decisionsSaveError()) return 4;
        if (::chmod(env.support().c_str(), 0700) != 0) return 11;
        shell.recheckAccess();
        if (state->decisionsSaveError() || !shell.failureDetail().isEmpty()) return 5;
        if (shell.content() != QStringLiteral("access")) return 6;
        if (shell.failureHeadline() != QString::fromUtf8(KivShellModel::kFailureHeadline)) return 7;
        if (!lumora::KivDispositionStore::decode(readText(env.decisionsFile()))
                 .mutedHandles.contains("+15550100"))
            return 8;
        return 0;
    });
    if (code < 0) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(code, 0);
}

// One bad value: the choices are gone from this launch, the window says so once with where the
// file is kept, and neither saving nor the next launch touches the kept copy or tells again.
TEST(AppStateDecisionsFile, AnUnreadableFileIsToldOnceWithWhereItIsKept) {
    const std::string bad = R"({"mutedHandles":["+15550100"],"calendarEnabled":"yes"})";
    AppStateEnv env;
    env.writeDecisions(bad);
    {
        auto state = env.make();
        const auto kept = env.filesStartingWith("work-decisions.json.unreadable-");
        ASSERT_EQ(kept.size(), 1u);
        lumora::test::QmlPageHarness h(QStringList{});
        ASSERT_NE(h.load(QStringLiteral("qrc:/LumoraKiv/shell/KivRootView.qml"),
                         {{QStringLiteral("appState"), QVariant::fromValue(state.get())}}),
                  nullptr)
            << h.warnings().join('\n').toStdString();
        h.settle();
        ASSERT_TRUE(h.isVisible(QStringLiteral("decisionsNoticeText")));
        const QString notice = h.find(QStringLiteral("decisionsNoticeText"))->property("text").toString();
        EXPECT_EQ(notice, KivShellModel::unreadableDecisionsText(env.support() / kept.front()));
        EXPECT_TRUE(notice.contains(QString::fromStdString(kept.front())));
        ASSERT_TRUE(h.click(QStringLiteral("decisionsNoticeButton")));
        h.settle();
        EXPECT_FALSE(h.isVisible(QStringLiteral("decisionsNoticeText")));
        EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join('\n').toStdString();
        EXPECT_TRUE(h.ruleBreaches().isEmpty()) << h.ruleBreaches().join('\n').toStdString();

        state->saveDispositions();
        EXPECT_EQ(env.filesStartingWith("work-decisions.json.unreadable-"), kept);
        EXPECT_EQ(readText(env.support() / kept.front()), bad);
    }
    auto restarted = env.make();
    EXPECT_EQ(restarted->unreadableDecisionsCopy(), std::nullopt);
    EXPECT_EQ(env.filesStartingWith("work-decisions.json.unreadable-").size(), 1u);

    // The sample workspace never touches the user's file.
    AppStateEnv demo;
    demo.writeDecisions(bad);
    EXPECT_EQ(demo.make({"--demo"})->unreadableDecisionsCopy(), std::nullopt);
    EXPECT_EQ(readText(demo.decisionsFile()), bad);
}

// A folder that refuses the move at launch: the notice names the file where it still is, and
// once the folder takes writes, the first save moves it and the notice follows it there, even
// after it was dismissed (the place it named is now the new decisions).
TEST(AppStateDecisionsFile, TheNoticeFollowsAFileMovedOnlyAtTheFirstSave) {
    const int code = lumora::test::asNobodyWhenRoot([] {
        const std::string bad = R"({"calendarEnabled":"yes"})";
        AppStateEnv env;
        env.writeDecisions(bad);
        const lumora::test::WritableAgain writable{env.support()};
        if (::chmod(env.support().c_str(), 0500) != 0) return 10;
        auto state = env.make();
        KivShellModel shell;
        shell.setAppState(state.get());
        if (state->unreadableDecisionsCopy() != env.decisionsFile()) return 1;
        if (readText(env.decisionsFile()) != bad) return 2;
        shell.dismissDecisionsNotice();
        if (::chmod(env.support().c_str(), 0700) != 0) return 11;
        auto decisions = state->dispositions();
        decisions.mutedHandles.insert("+15550100");
        state->setDispositions(decisions);
        state->saveDispositions();
        const auto kept = env.filesStartingWith("work-decisions.json.unreadable-");
        if (kept.size() != 1) return 3;
        if (state->unreadableDecisionsCopy() != env.support() / kept.front()) return 4;
        if (shell.decisionsNotice() != KivShellModel::unreadableDecisionsText(env.support() / kept.front()))
            return 5;
        if (readText(env.support() / kept.front()) != bad) return 6;
        if (!lumora::KivDispositionStore::decode(readText(env.decisionsFile()))
                 .mutedHandles.contains("+15550100"))
            return 7;
        return 0;
    });
    if (code < 0) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(code, 0);
}

// A save refused while a silent refresh runs: the end of the refresh does not take the failure
// screen away with the change only in memory, and neither does Refresh from Messages there; each
// way off the failure screen finds the change on disk first.
TEST(AppStateDecisionsFile, ARefreshLeavesTheFailureScreenOnlyWithTheChangeSaved) {
    if (!fs::exists(lumora::test::makeChatDBTool())) GTEST_SKIP() << "make-chatdb is not built";
    struct Case {
        const char *name;
        bool fixedBeforeTheRefreshEnds; // else fixed after it, then Refresh from Messages
    };
    const Case cases[] = {{"fixed while the refresh runs", true}, {"Refresh from Messages", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateEnv env;
        ASSERT_TRUE(lumora::test::makeChatDB(env.paths.messagesDatabase, 40));
        auto state = env.make();
        state->start();
        ASSERT_TRUE(lumora::test::settle(*state));
        ASSERT_TRUE(lumora::test::isReady(*state));
        const auto saved = [&] {
            return lumora::KivDispositionStore::decode(readText(env.decisionsFile()))
                .mutedHandles.contains("+15550100");
        };
        // Whether the change was on disk at each phase after the failure screen.
        std::vector<bool> savedOnLeaving;
        QObject::connect(state.get(), &KivAppState::phaseChanged, [&] {
            if (!std::holds_alternative<KivAppState::Failed>(state->phaseValue()))
                savedOnLeaving.push_back(saved());
        });
        std::promise<void> release;
        lumora::test::AppStateAccess::setRunGate(*state,
                                                 [held = release.get_future().share()] { held.wait(); });
        state->refresh();
        ASSERT_TRUE(state->isRefreshing());

        // Something in the file's place refuses the save.
        fs::remove(env.decisionsFile());
        fs::create_directories(env.decisionsFile() / "in the way");
        auto decisions = state->dispositions();
        decisions.mutedHandles.insert("+15550100");
        state->setDispositions(decisions);
        state->saveDispositions();
        ASSERT_TRUE(std::holds_alternative<KivAppState::Failed>(state->phaseValue()));

        if (c.fixedBeforeTheRefreshEnds) fs::remove_all(env.decisionsFile());
        release.set_value();
        ASSERT_TRUE(lumora::test::settle(*state));
        if (!c.fixedBeforeTheRefreshEnds) {
            EXPECT_TRUE(std::holds_alternative<KivAppState::Failed>(state->phaseValue()));
            EXPECT_TRUE(state->decisionsSaveError());
            fs::remove_all(env.decisionsFile());
            lumora::test::AppStateAccess::setRunGate(*state, {});
            state->refresh();
            ASSERT_TRUE(lumora::test::settle(*state));
        }
        EXPECT_TRUE(lumora::test::isReady(*state)) << state->phaseName().toStdString();
        EXPECT_FALSE(state->decisionsSaveError());
        ASSERT_FALSE(savedOnLeaving.empty());
        EXPECT_EQ(savedOnLeaving, std::vector<bool>(savedOnLeaving.size(), true));
    }
}
