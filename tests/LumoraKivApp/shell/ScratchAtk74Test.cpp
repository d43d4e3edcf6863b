// Scratch: a chat.db copy whose first bytes say SQLite but which no reader can use, through the
// real root view.
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace lumora::test;

// Puts an unusable chat.db where the app state looks for it, loads the root view and checks that
// the settled screen names the file, then swaps in a readable copy and clicks through to the main
// view. Each case gets its own harness and state. The same builder makes the readable copy for the
// recovery step and the base that the first case damages. The file must be in place before the
// page loads, and the screen must settle before its texts and button are used.
const std::string kAtk74Messages =
    "INSERT INTO handle (ROWID, id) VALUES (1, '+15550001001');\n"
    "INSERT INTO chat (ROWID, guid, style, display_name) VALUES (1, 'c1', 45, '');\n"
    "INSERT INTO chat_handle_join VALUES (1, 1);\n"
    "INSERT INTO message (ROWID, guid, handle_id, text, date, is_from_me, is_read) VALUES "
    "(1, 'G1', 1, 'Can you send the deck?', 760000000, 0, 1), "
    "(2, 'G2', 0, 'Tomorrow morning', 760000060, 1, 1);\n"
    "INSERT INTO chat_message_join VALUES (1, 1), (1, 2);\n";

void atk74RealCopy(const std::filesystem::path &chat) {
    std::filesystem::create_directories(chat.parent_path());
    // The script inserts fixed row ids, so it has to start from an empty file; the recovery step
    // calls this while the bad copy is still at the path.
    std::filesystem::remove(chat);
    runSqlScript(chat, readText(fixturePath("sources/messages_schema.sql")) + kAtk74Messages);
}

// A name not found gives an empty string, so texts of alternative screens can simply be joined.
std::string atk74Text(QmlPageHarness &h, const char *name) {
    QObject *o = h.find(QLatin1String(name));
    return o ? o->property("text").toString().toStdString() : "";
}

// The screen the app settles on once it stops checking and reading.
std::string atk74SettledScreen(QmlPageHarness &h) {
    std::string shown;
    // If none of the three views shows before the wait ends, the result stays empty.
    processUntil([&] {
        h.settle();
        for (const char *view : {"accessView", "failureView", "mainView"})
            if (h.isVisible(QLatin1String(view))) {
                shown = view;
                return true;
            }
        return false;
    });
    return shown;
}

// A chat.db whose first bytes say SQLite but which no reader can use: the screen that follows
// names the file and what to do, and once a real copy is there its button moves on.
TEST(ScratchAtk74Access, ACopyThatOnlyLooksLikeADatabaseIsNamed) {
    const struct {
        const char *name;
        void (*make)(const std::filesystem::path &);
    } cases[] = {
        {"pages past the header damaged",
         [](const std::filesystem::path &chat) {
             atk74RealCopy(chat);
             std::string bytes = readText(chat);
             // SQLite's file header takes the first 100 bytes, so offsets 0 to 99 survive and the
             // schema page's content from 100 on is overwritten.
             for (std::size_t i = 100; i < bytes.size(); ++i)
                 bytes[i] = 'Z';
             writeText(chat, bytes);
         }},
        {"an SQLite database of something else",
         [](const std::filesystem::path &chat) {
             std::filesystem::create_directories(chat.parent_path());
             // This one opens as valid SQLite but has none of the Messages tables.
             runSqlScript(chat, "CREATE TABLE notes (body TEXT);\nINSERT INTO notes VALUES ('hello');\n");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        guiApp();
        QmlPageHarness h(QStringList{});
        h.state().host = lumora::KivHost{false};
        auto decisions = h.state().dispositions();
        decisions.onboardingCompleted = true;
        h.state().setDispositions(decisions);
        const std::filesystem::path chat = h.state().chatDBPath();
        c.make(chat);
        ASSERT_NE(h.load(QStringLiteral("qrc:/LumoraKiv/shell/KivRootView.qml"), {}, {980, 680}), nullptr)
            << h.warnings().join('\n').toStdString();
        const std::string screen = atk74SettledScreen(h);
        EXPECT_NE(screen, "mainView");
        // Either screen may be the one that follows, so both texts are searched for the path.
        const std::string said = atk74Text(h, "accessDetail") + atk74Text(h, "failureMessage");
        EXPECT_NE(said.find("~/Library/Messages/chat.db"), std::string::npos) << screen << ": " << said;

        atk74RealCopy(chat);
        const QString button =
            screen == "failureView" ? QStringLiteral("tryAgainButton") : QStringLiteral("checkAgainButton");
        ASSERT_TRUE(h.click(button));
        EXPECT_TRUE(processUntil([&] {
            h.settle();
            return h.isVisible(QStringLiteral("mainView"));
        }));
    }
}

} // namespace
