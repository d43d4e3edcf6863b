// The add and edit reminder sheets on the real QML over the shared test workspace, driven by
// keys and clicks; and the add sheet's starting due time across clock changes.
#include "LumoraKivApp/reminders/KivReminderEditorModel.hpp"

#include "tests/support/AgentWorkspace.hpp"
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace lumora::test;

// The workspace stores this handle's contact as Ann Lee.
constexpr const char *kAnn = "+15551230001";
constexpr const char *kReminderID = "6F1B1A52-0000-4000-8000-0000000000A1";

std::string str(const QVariant &value) { return value.toString().toStdString(); }

// One sheet over the hand-made workspace, in New York, in US English.
struct ReminderSheet {
    ReminderSheet() : zone("America/New_York"), locale("en_US") { guiApp(); }
    // Adds the shared state to the given properties and loads the sheet. When loading fails it
    // returns null and leaves closed unset, so a test must assert on the result before it uses
    // either.
    QObject *load(const QString &file, const QVariantMap &properties) {
        QVariantMap given = properties;
        given.insert(QStringLiteral("appState"), QVariant::fromValue(&ws.state()));
        QObject *root = h.load(QStringLiteral("qrc:/LumoraKiv/reminders/") + file, given, {430, 260});
        // The signal is looked up by name at run time, since root is known here only as a QObject.
        if (root) closed = std::make_unique<QSignalSpy>(root, SIGNAL(closeRequested()));
        return root;
    }
    QObject *loadAdd(const QVariant &initialTitle = {}) {
        QVariantMap properties{{QStringLiteral("handleID"), QString::fromLatin1(kAnn)},
                               {QStringLiteral("personName"), QStringLiteral("Ann Lee")}};
        // An invalid QVariant leaves the property unset, so the sheet makes its own title. An
        // empty string is still a valid QVariant and is passed on as given.
        if (initialTitle.isValid()) properties.insert(QStringLiteral("initialTitle"), initialTitle);
        return load(QStringLiteral("KivReminderEditor.qml"), properties);
    }
    // A stored reminder for the handle, then the edit sheet on it.
    QObject *loadEdit(const std::string &handle = kAnn) {
        // Stored before the sheet loads, because the sheet is given only the id and has to find
        // the reminder in the state. It is due one hour after the workspace's time.
        ws.changeDecisions([&](KivAppState::State &d) {
            d.reminders.push_back({kReminderID, handle, "Call about the contract", ws.now().adding(3600),
                                   ws.now(), std::nullopt});
        });
        return load(QStringLiteral("KivScheduledReminderEditor.qml"),
                    {{QStringLiteral("reminderID"), QString::fromLatin1(kReminderID)}});
    }
    // Dereferences the search result, so call it only once a sheet has loaded.
    KivReminderEditorModel &model() { return *h.root()->findChild<KivReminderEditorModel *>(); }
    QVariant property(const char *objectName, const char *name) {
        QObject *item = h.find(QLatin1String(objectName));
        // A missing item gives an invalid QVariant, which str() turns into an empty string and
        // toBool() into false.
        return item ? item->property(name) : QVariant();
    }
    void key(Qt::Key key) {
        QTest::keyClick(h.window(), key);
        h.settle();
    }
    // Selects the field's text and types over it.
    void typeInto(const char *objectName, const QString &text) {
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(h.click(QLatin1String(objectName)));
        QTest::keyClick(h.window(), Qt::Key_A, Qt::ControlModifier);
        // Each character is sent as its Latin-1 code, so the text must stay within Latin-1.
        for (const QChar c : text)
            QTest::keyClick(h.window(), c.toLatin1());
        h.settle();
    }
    const std::vector<KivAppState::Reminder> &reminders() { return ws.state().dispositions().reminders; }

    // zone and locale come first, so they are in force before the workspace and the page are
    // built, and end only after both are gone.
    ScopedTimeZone zone;
    ScopedLocale locale;
    AgentWorkspace ws;
    QmlPageHarness h;
    std::unique_ptr<QSignalSpy> closed;
};

// 86,400 seconds on, then 09:00 of that local day: a spring-forward night skips a day, a
// fall-back night does not reach the next one.
TEST(KivReminderEditorModel, StartingDueTimeIsNineOnTheDayADayOfSecondsAhead) {
    const brevane::Calendar ny("America/New_York");
    struct Case {
        const char *name;
        brevane::Date opened;
        brevane::Date due;
    };
    // March 8, 23:30 plus 86,400 seconds is March 10, 00:30, because March 9 has only 23 hours, so
    // the reminder is due on the 10th. November 2, 00:30 plus the same is 23:30 on that same
    // 25-hour day, so it is due at 09:00 on the 2nd, the day it was opened.
    const std::vector<Case> cases{
        {"ordinary day", ny.date(2025, 3, 5, 14, 17, 12), ny.date(2025, 3, 6, 9)},
        {"before spring forward", ny.date(2025, 3, 8, 23, 30), ny.date(2025, 3, 10, 9)},
        {"before fall back", ny.date(2025, 11, 2, 0, 30), ny.date(2025, 11, 2, 9)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KivReminderEditorModel::initialDueAt(c.opened, ny).seconds, c.due.seconds) << c.name;
}

TEST(KivReminderEditor, StartsWithAFollowUpTitleAndNineTomorrow) {
    ReminderSheet sheet;
    // Set before loading, because the sheet takes its starting due time from the clock when it
    // opens. This is the night before spring forward, so the date field shows the 10th and not the
    // 9th.
    sheet.ws.env.now = brevane::Calendar().date(2025, 3, 8, 23, 30);
    ASSERT_NE(sheet.loadAdd(), nullptr) << sheet.h.warnings().join('\n').toStdString();
    EXPECT_EQ(str(sheet.property("reminderTitleField", "text")), "Follow up with Ann Lee");
    EXPECT_EQ(str(sheet.property("reminderSheetTitle", "text")), "Add reminder");
    // The characters U+2068 and U+2069 isolate the name, so a name in a right-to-left script
    // cannot reorder the text around it.
    EXPECT_EQ(str(sheet.property("reminderSubtitle", "text")),
              "For \u2068Ann Lee\u2069 \u00B7 stored only on this computer");
    EXPECT_EQ(str(sheet.property("dueDateField", "text")), "3/10/2025");
    EXPECT_EQ(sheet.model().dueAt().seconds, brevane::Calendar().date(2025, 3, 10, 9).seconds);
    EXPECT_TRUE(sheet.property("addReminderButton", "enabled").toBool());
    EXPECT_TRUE(sheet.h.warnings().isEmpty()) << sheet.h.warnings().join('\n').toStdString();
    EXPECT_TRUE(sheet.h.ruleBreaches().isEmpty()) << sheet.h.ruleBreaches().join('\n').toStdString();
}

// A blank title (given empty, or typed as spaces) disables Add and its Return key.
TEST(KivReminderEditor, ABlankTitleCannotBeAdded) {
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed spaces" : "given empty");
        ReminderSheet sheet;
        // The typed case starts with the follow-up title and replaces it with spaces. The given
        // case passes a valid but empty string, which the sheet must keep and not swap for the
        // follow-up title.
        ASSERT_NE(sheet.loadAdd(typed ? QVariant() : QVariant(QString())), nullptr)
            << sheet.h.warnings().join('\n').toStdString();
        if (typed)
            sheet.typeInto("reminderTitleField", QStringLiteral("   "));
        else
            EXPECT_EQ(str(sheet.property("reminderTitleField", "text")), "");
        EXPECT_FALSE(sheet.property("addReminderButton", "enabled").toBool());
        sheet.key(Qt::Key_Return);
        EXPECT_TRUE(sheet.reminders().empty());
        EXPECT_EQ(sheet.closed->count(), 0);
    }
}

TEST(KivReminderEditor, AddStoresTheTrimmedReminderSavesAndCloses) {
    ReminderSheet sheet;
    // The spaces in front and the newline at the end are trimmed, while the double space inside
    // the title stays.
    ASSERT_NE(sheet.loadAdd(QStringLiteral("  Send the  deck\n")), nullptr)
        << sheet.h.warnings().join('\n').toStdString();
    // Date and time are separate fields that end up in one dueAt. In US order 1/2/2020 is January
    // 2, and 4:05 PM becomes 16:05.
    sheet.typeInto("dueDateField", QStringLiteral("1/2/2020"));
    sheet.typeInto("dueTimeField", QStringLiteral("4:05 PM"));
    // The focus is still in the time field, so Return has to work from there and take in the time
    // just typed.
    sheet.key(Qt::Key_Return);

    ASSERT_EQ(sheet.reminders().size(), 1u);
    const auto &added = sheet.reminders()[0];
    EXPECT_EQ(added.handleID, kAnn);
    EXPECT_EQ(added.title, "Send the  deck");
    EXPECT_EQ(added.dueAt.seconds, brevane::Calendar().date(2020, 1, 2, 16, 5).seconds); // past dates stay
    EXPECT_EQ(added.createdAt.seconds, sheet.ws.now().seconds);
    EXPECT_FALSE(added.completedAt.has_value());
    EXPECT_TRUE(brevane::isUUID(added.id));
    // Looks in the file on disk, so the reminder must have been saved and not just kept in memory.
    EXPECT_NE(readText(sheet.ws.env.decisionsFile()).find("Send the  deck"), std::string::npos);
    // The event names the kind of action and carries nothing of the title.
    EXPECT_EQ(sheet.ws.env.events(), std::vector<std::string>{"kiv_action_created:reminder"});
    EXPECT_EQ(sheet.closed->count(), 1);
}

TEST(KivReminderEditor, EscapeClosesWithoutStoring) {
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "edit" : "add");
        ReminderSheet sheet;
        ASSERT_NE(editing ? sheet.loadEdit() : sheet.loadAdd(), nullptr)
            << sheet.h.warnings().join('\n').toStdString();
        // Makes a copy, because reminders() returns a reference and the comparison below needs the
        // list as it was before typing.
        const auto before = sheet.reminders();
        sheet.typeInto("reminderTitleField", QStringLiteral("Changed"));
        sheet.key(Qt::Key_Escape);
        EXPECT_EQ(sheet.closed->count(), 1);
        EXPECT_EQ(sheet.reminders(), before);
        EXPECT_TRUE(sheet.ws.env.events().empty());
    }
}

TEST(KivScheduledReminderEditor, SubtitleNamesThePersonAsTheStateDoes) {
    struct Case {
        const char *name;
        std::string handle;
        std::optional<std::string> threadName; // a thread for the handle with this name
        const char *expected;
    };
    // The name comes from the first source that has one: the stored contact, even when a thread
    // gives another name, then the thread. With neither, it is three bullets and the last four
    // digits, so +15559876543 becomes 6543 after the bullets.
    const std::vector<Case> cases{
        {"stored contact name", kAnn, std::string("Thread Ann"),
         "For \u2068Ann Lee\u2069 \u00B7 stored only on this computer"},
        {"thread's name", "+15557770001", std::string("Thread Name"),
         "For \u2068Thread Name\u2069 \u00B7 stored only on this computer"},
        {"derived", "+15559876543", std::nullopt,
         "For \u2068\u2022\u2022\u2022 6543\u2069 \u00B7 stored only on this computer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReminderSheet sheet;
        if (c.threadName) {
            auto threads = sheet.ws.state().threads();
            // Removes the threads the workspace may already have for this handle, so the one
            // inserted next is the only one that can supply a name.
            std::erase_if(threads, [&](const auto &t) { return t.handleID == c.handle; });
            threads.insert(threads.begin(),
                           brevane::ContactThread{
                               c.handle, c.threadName, std::nullopt, {at(sheet.ws.now(), false, "Hi")}});
            sheet.ws.state().setThreads(threads);
        }
        ASSERT_NE(sheet.loadEdit(c.handle), nullptr) << sheet.h.warnings().join('\n').toStdString();
        EXPECT_EQ(str(sheet.property("reminderSubtitle", "text")), c.expected);
        EXPECT_EQ(str(sheet.property("reminderSheetTitle", "text")), "Edit reminder");
    }
}

// Save does not compare with the stored reminder: with nothing edited it still logs an update and
// closes the sheet. The list holds just that event, so putting the reminder in place beforehand
// logged none.
TEST(KivScheduledReminderEditor, SaveWithoutAChangeStillUpdates) {
    ReminderSheet sheet;
    ASSERT_NE(sheet.loadEdit(), nullptr) << sheet.h.warnings().join('\n').toStdString();
    EXPECT_EQ(str(sheet.property("reminderTitleField", "text")), "Call about the contract");
    ASSERT_TRUE(sheet.h.click(QStringLiteral("saveReminderButton")));
    sheet.h.settle();
    EXPECT_EQ(sheet.ws.env.events(), std::vector<std::string>{"kiv_work_action:reminder_updated"});
    EXPECT_NE(readText(sheet.ws.env.decisionsFile()).find("Call about the contract"), std::string::npos);
    EXPECT_EQ(sheet.closed->count(), 1);
}

TEST(KivScheduledReminderEditor, DeleteAsksFirst) {
    ReminderSheet sheet;
    ASSERT_NE(sheet.loadEdit(), nullptr) << sheet.h.warnings().join('\n').toStdString();
    // An edit that is not saved, to show that cancelling the alert returns to the sheet with its
    // text intact.
    sheet.typeInto("reminderTitleField", QStringLiteral("Unsaved"));

    ASSERT_TRUE(sheet.h.click(QStringLiteral("deleteReminderButton")));
    sheet.h.settle(300);
    EXPECT_TRUE(sheet.model().confirmingDelete());
    ASSERT_TRUE(sheet.h.click(QStringLiteral("alertCancelButton")));
    sheet.h.settle(300);
    EXPECT_FALSE(sheet.model().confirmingDelete());
    // Asking and cancelling leave the reminder stored and the sheet open; only the alert's own
    // Delete button removes it.
    EXPECT_EQ(sheet.reminders().size(), 1u);
    EXPECT_EQ(sheet.closed->count(), 0);
    EXPECT_EQ(str(sheet.property("reminderTitleField", "text")), "Unsaved");

    // Goes on from the same sheet, so the alert must be able to open again after a cancel.
    ASSERT_TRUE(sheet.h.click(QStringLiteral("deleteReminderButton")));
    sheet.h.settle(300);
    ASSERT_TRUE(sheet.h.click(QStringLiteral("alertDeleteButton")));
    sheet.h.settle(300);
    EXPECT_TRUE(sheet.reminders().empty());
    EXPECT_EQ(sheet.closed->count(), 1);
    // Deletion is the only event, so the unsaved title was not stored as an update on the way out.
    EXPECT_EQ(sheet.ws.env.events(), std::vector<std::string>{"kiv_work_action:reminder_deleted"});
}

} // namespace
