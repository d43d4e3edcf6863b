// The menu-bar menu's entries from the state they show.
#include "LumoraKivApp/shell/KivMenuBarModel.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using lumora::KivMenuBarModel;
using Inputs = KivMenuBarModel::Inputs;
using WhatsApp = lumora::KivAppStateTypes::WhatsAppIntegrationStatus;

// Flattens entries to their labels. A separator is written as "---" whatever its own text, so the
// phone block test can compare rules and labels in one list.
std::vector<QString> texts(const std::vector<KivMenuBarModel::Entry> &entries) {
    std::vector<QString> out;
    for (const auto &e : entries)
        out.push_back(e.kind == KivMenuBarModel::Kind::separator ? QStringLiteral("---") : e.text);
    return out;
}

TEST(KivMenuBarModel, WatchLineFirstRuleWins) {
    struct Case {
        const char *name;
        Inputs in;
        const char *expected;
    };
    // The rows fix the order of the rules: demo comes before paused, and paused before analysing.
    // The refreshing row also sets watcherWatching, so it shows that work in progress hides the
    // plain watching line.
    const Case cases[] = {
        {"demo beats paused", {.demo = true, .watcherPaused = true}, "Demo mode"},
        {"paused beats analysing", {.watcherPaused = true, .analyzingWork = true}, "Watching paused"},
        {"refreshing", {.watcherWatching = true, .refreshing = true}, "Analyzing\u2026"},
        {"analysing work", {.analyzingWork = true}, "Analyzing\u2026"},
        {"watching", {.watcherWatching = true}, "Watching Messages"},
        {"nothing", {}, "Not watching"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KivMenuBarModel::watchLine(c.in), QString::fromUtf8(c.expected));
    }
}

TEST(KivMenuBarModel, WatchListLine) {
    // A count of zero gives no line at all, not a line that says 0. One is singular and larger
    // counts are plural.
    EXPECT_EQ(KivMenuBarModel::watchListLine(0), std::nullopt);
    EXPECT_EQ(KivMenuBarModel::watchListLine(1), QStringLiteral("Watching 1 thing for later"));
    EXPECT_EQ(KivMenuBarModel::watchListLine(12), QStringLiteral("Watching 12 things for later"));
}

TEST(KivMenuBarModel, CapabilityLines) {
    using Calendar = KivMenuBarModel::Calendar;
    struct Case {
        const char *name;
        Inputs in;
        std::vector<QString> expected;
    };
    // The lines keep a fixed order: Messages, relay, WhatsApp, Calendar. WhatsApp that is not
    // installed drops its line, so the first case has three lines and the second has four. The
    // Messages line changes with needsAccess, and its wording then follows the host: Full Disk
    // Access on a Mac, a missing database elsewhere.
    const Case cases[] = {
        {"no WhatsApp, no calendar store",
         {.whatsapp = WhatsApp::notInstalled, .calendar = Calendar::none},
         {QStringLiteral("\u2713 Messages"), QStringLiteral("\u2715 Intelligence relay not configured"),
          QStringLiteral("\u25CB Calendar off")}},
        {"everything on",
         {.relayAvailable = true, .whatsapp = WhatsApp::on, .calendar = Calendar::connected},
         {QStringLiteral("\u2713 Messages"), QStringLiteral("\u2713 Intelligence relay"),
          QStringLiteral("\u2713 WhatsApp"), QStringLiteral("\u2713 Calendar")}},
        {"needs access, WhatsApp off, calendar denied",
         {.needsAccess = true, .whatsapp = WhatsApp::off, .calendar = Calendar::denied, .host = {true}},
         {QStringLiteral("\u2715 Full Disk Access needed"),
          QStringLiteral("\u2715 Intelligence relay not configured"), QStringLiteral("\u25CB WhatsApp off"),
          QStringLiteral("\u2715 Calendar access denied")}},
        {"needs access off a Mac",
         {.needsAccess = true, .whatsapp = WhatsApp::notInstalled, .host = {false}},
         {QStringLiteral("\u2715 No Messages database to read"),
          QStringLiteral("\u2715 Intelligence relay not configured"), QStringLiteral("\u25CB Calendar off")}},
        {"calendar without accounts reads as off",
         {.whatsapp = WhatsApp::notInstalled, .calendar = Calendar::noAccounts},
         {QStringLiteral("\u2713 Messages"), QStringLiteral("\u2715 Intelligence relay not configured"),
          QStringLiteral("\u25CB Calendar off")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KivMenuBarModel::capabilityLines(c.in), c.expected);
    }
}

TEST(KivMenuBarModel, PhoneBlock) {
    const QString test = QStringLiteral("Send test message to yourself");
    const QString connect = QStringLiteral("Text yourself twice to connect your phone");
    struct Case {
        const char *name;
        Inputs in;
        std::vector<QString> block; // entries between "Refresh now" and the capability lines
    };
    // With the flag off the block is empty even when the self thread is known. In demo mode the
    // connect hint is left out, but the separator that opens the block remains.
    const Case cases[] = {
        {"flag off", {.selfThreadKnown = true}, {}},
        {"thread known, with a result",
         {.phoneChannel = true, .selfThreadKnown = true, .selfThreadTestResult = QStringLiteral("Sent")},
         {QStringLiteral("---"), test, QStringLiteral("Sent")}},
        {"no thread", {.phoneChannel = true}, {QStringLiteral("---"), connect}},
        {"demo, no thread", {.demo = true, .phoneChannel = true}, {QStringLiteral("---")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto all = texts(KivMenuBarModel::entries(c.in));
        const auto refresh = std::find(all.begin(), all.end(), QStringLiteral("Refresh now"));
        // Stops the test here if the entry is missing, because the range below starts one past it
        // and would be invalid from end().
        ASSERT_NE(refresh, all.end());
        // The block ends at the separator before the capability lines.
        const auto capabilities =
            std::find(refresh, all.end(), KivMenuBarModel::capabilityLines(c.in).front());
        // Leaves out "Refresh now" itself and the separator that closes the block. With the flag
        // off the list runs "Refresh now", "---", first capability, so both bounds meet on the
        // separator and the block is empty. With no thread it runs "Refresh now", "---", hint,
        // "---", first capability, which gives the separator and the hint.
        const std::vector<QString> block(refresh + 1, capabilities - 1);
        EXPECT_EQ(block, c.block);
    }
}

TEST(KivMenuBarModel, EntriesInOrderWithActions) {
    // Sets each optional part that adds a line near the top, because the checks below go by
    // position. Without lastUpdated or a watch list count the later indexes would shift. Date{0}
    // still counts as an update: having a value matters, not its size.
    Inputs in{.watcherPaused = true, .lastUpdated = brevane::Date{0}, .watchListCount = 2};
    const auto entries = KivMenuBarModel::entries(in);
    // Guards the fixed indexes below, which would read past the end of a shorter list.
    ASSERT_GE(entries.size(), 8U);
    EXPECT_EQ(entries.front().action, KivMenuBarModel::Action::openWindow);
    EXPECT_EQ(entries[2].text, QStringLiteral("Watching paused"));
    EXPECT_TRUE(entries[3].text.startsWith(QStringLiteral("Desk updated ")));
    EXPECT_EQ(entries[4].text, QStringLiteral("Watching 2 things for later"));
    EXPECT_EQ(entries[5].kind, KivMenuBarModel::Kind::check);
    // The tick shows for this input, where watcherPaused is true.
    EXPECT_TRUE(entries[5].checked);
    EXPECT_EQ(entries.back().action, KivMenuBarModel::Action::quit);
    // No completed analysis yet: no update line.
    for (const auto &text : texts(KivMenuBarModel::entries({})))
        EXPECT_FALSE(text.startsWith(QStringLiteral("Desk updated")));
}

} // namespace
