// A newcomer off a Mac with a fresh home folder and no Messages database, through the real root
// view: the first run says where the database is looked for, offers no button that can only open
// a Mac's settings, and once a copy is in place Check again leads to the main window. The access
// screen of a user who finished onboarding does the same, and names a copy no reader can use.
#include "LumoraKivApp/shell/KivOnboardingModel.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

using namespace lumora::test;

// A small Messages database at the place the state reads: one conversation of two messages.
void putACopyInPlace(const KivAppState &state) {
    const std::filesystem::path chat = state.chatDBPath();
    std::filesystem::create_directories(chat.parent_path());
    runSqlScript(chat,
                 readText(fixturePath("sources/messages_schema.sql")) +
                     "INSERT INTO handle (ROWID, id) VALUES (1, '+15550001001');\n"
                     "INSERT INTO chat (ROWID, guid, style, display_name) VALUES (1, 'c1', 45, '');\n"
                     "INSERT INTO chat_handle_join VALUES (1, 1);\n"
                     "INSERT INTO message (ROWID, guid, handle_id, text, date, is_from_me, is_read) VALUES "
                     "(1, 'G1', 1, 'Can you send the deck?', 760000000, 0, 1), "
                     "(2, 'G2', 0, 'Tomorrow morning', 760000060, 1, 1);\n"
                     "INSERT INTO chat_message_join VALUES (1, 1), (1, 2);\n");
}

std::string firstRunText(QmlPageHarness &h, const char *name) {
    QObject *o = h.find(QLatin1String(name));
    return o ? o->property("text").toString().toStdString() : "<missing>";
}

// The steps fade in after each move: a click waits until `step` is shown whole.
bool stepShown(QmlPageHarness &h, const char *step) {
    return processUntil([&] {
        h.settle();
        const QQuickItem *item = h.item(QLatin1String(step));
        return item && h.isVisible(QLatin1String(step)) && item->parentItem()->opacity() >= 1.0;
    });
}

TEST(KivFirstRun, ACopyInPlaceAndCheckAgainReachTheMainWindow) {
    guiApp();
    QmlPageHarness h(QStringList{});
    h.state().host = lumora::KivHost{false};
    ASSERT_NE(h.load(QStringLiteral("qrc:/LumoraKiv/shell/KivRootView.qml"), {}, {980, 680}), nullptr)
        << h.warnings().join('\n').toStdString();
    ASSERT_TRUE(h.click(QStringLiteral("beginButton")));
    ASSERT_TRUE(stepShown(h, "accessStep"));
    EXPECT_EQ(firstRunText(h, "sourcePath_messages"), "~/Library/Messages/chat.db");
    EXPECT_FALSE(h.isVisible(QStringLiteral("openSystemSettingsButton")));
    EXPECT_EQ(firstRunText(h, "grantedButton"), "Check again");
    // Nothing there yet: the step stays and says what it looked for.
    ASSERT_TRUE(h.click(QStringLiteral("grantedButton")));
    EXPECT_TRUE(processUntil([&] {
        h.settle();
        return h.isVisible(QStringLiteral("accessNote"));
    }));
    EXPECT_EQ(firstRunText(h, "accessNote"), "No Messages database was found at ~/Library/Messages/chat.db.");

    putACopyInPlace(h.state());
    ASSERT_TRUE(h.click(QStringLiteral("grantedButton")));
    ASSERT_TRUE(stepShown(h, "identityStep"));
    auto *model = h.root()->findChild<KivOnboardingModel *>();
    ASSERT_NE(model, nullptr);
    model->setName(QStringLiteral("Avery Quinn"));
    ASSERT_TRUE(h.click(QStringLiteral("identityContinueButton")));
    ASSERT_TRUE(stepShown(h, "worldStep"));
    ASSERT_TRUE(h.click(QStringLiteral("worldSkipButton")));
    ASSERT_TRUE(processUntil([&] {
        h.settle();
        return h.isVisible(QStringLiteral("mainView"));
    }));
    EXPECT_EQ(h.state().threads().size(), 1u);
    EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join('\n').toStdString();
}

// Nothing there, or a copy no reader can use (empty, damaged past its header, or another
// application's database): the screen names the path and what is wrong with it, and Check again
// moves on once a real copy is in place.
TEST(KivFirstRun, TheAccessScreenNamesThePathAndChecksAgain) {
    const char *const noDatabase =
        "Ostrel can\u2019t read ~/Library/Messages/chat.db: it is empty, damaged or not a Messages database. "
        "Copy chat.db from the Mac again, with Messages quit there, then press Check again.";
    const struct {
        const char *name;
        void (*copy)(const KivAppState &state); // null: no file
        const char *detail;
    } cases[] = {
        {"no file", nullptr, "No Messages database was found at ~/Library/Messages/chat.db."},
        {"empty copy", [](const KivAppState &state) { writeText(state.chatDBPath(), ""); }, noDatabase},
        {"pages past the header overwritten",
         [](const KivAppState &state) {
             putACopyInPlace(state);
             std::string bytes = readText(state.chatDBPath());
             std::fill(bytes.begin() + 100, bytes.end(), 'Z');
             writeText(state.chatDBPath(), bytes);
         },
         noDatabase},
        {"another application's database",
         [](const KivAppState &state) {
             runSqlScript(state.chatDBPath(),
                          "CREATE TABLE notes (body TEXT);\nINSERT INTO notes VALUES ('hello');\n");
         },
         noDatabase},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        guiApp();
        QmlPageHarness h(QStringList{});
        h.state().host = lumora::KivHost{false};
        auto decisions = h.state().dispositions();
        decisions.onboardingCompleted = true;
        h.state().setDispositions(decisions);
        if (c.copy) {
            std::filesystem::create_directories(std::filesystem::path(h.state().chatDBPath()).parent_path());
            c.copy(h.state());
        }
        ASSERT_NE(h.load(QStringLiteral("qrc:/LumoraKiv/shell/KivRootView.qml"), {}, {980, 680}), nullptr)
            << h.warnings().join('\n').toStdString();
        ASSERT_TRUE(processUntil([&] {
            h.settle();
            return h.isVisible(QStringLiteral("accessView"));
        }));
        EXPECT_EQ(firstRunText(h, "accessDetail"), c.detail);
        EXPECT_EQ(firstRunText(h, "sourcePath_messages"), "~/Library/Messages/chat.db");
        EXPECT_FALSE(h.isVisible(QStringLiteral("openFullDiskAccessButton")));

        std::filesystem::remove(h.state().chatDBPath());
        putACopyInPlace(h.state());
        ASSERT_TRUE(h.click(QStringLiteral("checkAgainButton")));
        ASSERT_TRUE(processUntil([&] {
            h.settle();
            return h.isVisible(QStringLiteral("mainView"));
        }));
        EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join('\n').toStdString();
    }
}

} // namespace
