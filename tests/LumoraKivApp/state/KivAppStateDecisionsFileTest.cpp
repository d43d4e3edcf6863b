// The decisions file when it goes wrong, as the user meets it: a save refused by the folder and
// retried from the failure screen, and a file that cannot be read told once in the window.
#include "LumoraKivApp/shell/KivShellModel.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"
#include "tests/support/QmlPageHarness.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using lumora::test::AppStateEnv;
using lumora::test::readText;
namespace fs = std::filesystem;

} // namespace

// Try again saves the change first: while the folder refuses it the failure screen stays and
// names what failed; once the folder takes it, the change is on disk and the app goes on (here,
// without a Messages database, to the access screen).
TEST(AppStateDecisionsFile, TryAgainAfterAFailedSaveSavesFirst) {
    // Root ignores folder modes: the child builds the state, then runs as "nobody".
    const int code = lumora::test::runInChild([] {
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
        if (!lumora::test::becomeNobody(env.dir.path())) return lumora::test::kCouldNotDropPrivileges;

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
        return lumora::KivDispositionStore::decode(readText(env.decisionsFile()))
                       .mutedHandles.contains("+15550100")
                   ? 0
                   : 8;
    });
    if (code == lumora::test::kCouldNotDropPrivileges) GTEST_SKIP() << "cannot run as an unprivileged user";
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
