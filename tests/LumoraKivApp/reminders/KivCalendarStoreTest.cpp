// The calendar store: connection states, the selection it reports, the events it hands to drafts
// and tools, change notices from the calendar files, and reads that run on a worker.
#include "LumoraKivApp/reminders/KivCalendarStore.hpp"
#include "tests/LumoraKivApp/reminders/ScriptedCalendarBackend.hpp"
#include "tests/support/QtTestSupport.hpp"
#include "tests/support/TestSupport.hpp"

#include "LumoraKivApp/platform/IcsCalendarBackend.hpp"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <future>

namespace {

namespace fs = std::filesystem;
using brevane::Date;
using lumora::KivCalendarBackend;
using Status = KivCalendarStore::Status;
using Ids = std::set<std::string>;

// Dereferences the parse result unchecked, so pass only valid ISO 8601 text.
Date iso(const char *text) { return *brevane::dates::parseIso8601(text); }

using ScriptedBackend = lumora::test::ScriptedCalendarBackend;

// Waits for the read in flight to land.
[[nodiscard]] bool settled(const KivCalendarStore &store) {
    // Runs the event loop while it waits, so a finished read can be delivered. Returns true at
    // once when no read is in flight, and false if one still is after five seconds.
    return QTest::qWaitFor([&] { return !store.isReading(); }, 5000);
}

// Records each change notice in order. The callback keeps a pointer to this object, so it must not
// be moved or copied once attached.
struct Reports {
    std::vector<std::pair<bool, Ids>> calls;
    void attach(KivCalendarStore &store) {
        store.setOnChange([this](bool enabled, const Ids &ids) { calls.emplace_back(enabled, ids); });
    }
};

// A store over a writable copy of a fixture folder.
struct FolderEnv {
    // defaults, backend and store are each built from the member before them, so this order is
    // also the order of construction.
    lumora::test::TempDir dir;
    lumora::UserDefaults defaults{dir / "defaults.json"};
    lumora::IcsCalendarBackend backend{defaults, {}};
    KivCalendarStore store{backend};
    Reports reports;
    fs::path folder;

    explicit FolderEnv(const std::string &fixture = "basic") {
        lumora::test::guiApp();
        folder = dir / fixture;
        // Tests write into and empty this copy, which leaves the shared fixture as it was for the
        // next one.
        fs::copy(lumora::test::fixturePath("calendar/" + fixture), folder, fs::copy_options::recursive);
        backend.setFolder(folder);
        reports.attach(store);
    }
};

// A store that is switched off stays Off and silent. One that is switched on reports exactly once,
// when its read lands, with the saved ids narrowed to calendars that exist.
TEST(KivCalendarStore, Bootstrap) {
    struct Case {
        const char *name;
        bool enabled;
        std::optional<Ids> saved;
        Status status;
        Ids selected;
    };
    // No saved selection and an empty one differ: the first gets the default selection, the second
    // means that nothing is on. In the last row gone.ics matches no calendar, so of the two saved
    // ids only holidays.ics is selected.
    const Case cases[] = {
        {"switched off", false, std::nullopt, Status::Off, {}},
        // The subscription is left out of the default selection.
        {"no saved selection", true, std::nullopt, Status::Connected, {"family", "work.ics"}},
        {"empty saved selection", true, Ids{}, Status::Connected, {}},
        {"saved selection", true, Ids{"holidays.ics", "gone.ics"}, Status::Connected, {"holidays.ics"}},
    };
    for (const auto &c : cases) {
        FolderEnv env;
        env.store.bootstrap(c.enabled, c.saved);
        // The event loop has not run since bootstrap, so even an enabled store still shows Off and
        // no notice here.
        EXPECT_EQ(env.store.status(), Status::Off) << c.name << ": the choices come with the read";
        EXPECT_TRUE(env.reports.calls.empty()) << c.name << ": restoring is not saving";
        ASSERT_TRUE(settled(env.store)) << c.name;
        EXPECT_EQ(env.store.status(), c.status) << c.name;
        EXPECT_EQ(env.store.selectedIDs(), c.selected) << c.name;
        // The folder holds three calendars: family, work.ics and holidays.ics. All of them are
        // listed, whether selected or not.
        EXPECT_EQ(env.store.choices().size(), c.enabled ? 3u : 0u) << c.name;
        // The landing is a change of what the store holds: readers are told to read again.
        const auto reported = c.enabled ? std::vector<std::pair<bool, Ids>>{{true, c.selected}}
                                        : std::vector<std::pair<bool, Ids>>{};
        EXPECT_EQ(env.reports.calls, reported) << c.name;
    }
}

// The store is switched on in each case, so the backend's authorization alone decides the status.
// With 3 the read goes through but finds the backend's empty default list, hence NoAccounts and
// not Connected.
TEST(KivCalendarStore, BootstrapFollowsAuthorization) {
    lumora::test::guiApp();
    const std::pair<int, Status> cases[] = {{0, Status::Off},
                                            {1, Status::Denied},
                                            {2, Status::Denied},
                                            {4, Status::Denied},
                                            {3, Status::NoAccounts}};
    for (const auto &[authorization, status] : cases) {
        ScriptedBackend backend;
        backend.authorization = authorization;
        KivCalendarStore store(backend);
        store.bootstrap(true, std::nullopt);
        ASSERT_TRUE(settled(store));
        EXPECT_EQ(store.status(), status) << authorization;
    }
}

// Source names compare with case, so iCloud comes after Other and This Mac because lowercase
// letters sort behind uppercase ones. A calendar without a source is listed under This Mac.
TEST(KivCalendarStore, ChoicesSortBySourceThenTitle) {
    lumora::test::guiApp();
    ScriptedBackend backend;
    backend.list = {
        {"1", "work", std::string("iCloud"), true, 0},
        {"2", "Home", std::string("iCloud"), true, 0},
        {"3", "Local", std::nullopt, true, 0},
        {"4", "Birthdays", std::string("Other"), false, KivCalendarBackend::kBirthdayType},
        {"5", "Read only", std::string("Other"), false, 0},
    };
    KivCalendarStore store(backend);
    // Without a saved selection the defaults apply: the two entries whose flag is false start off,
    // the other three start on.
    store.refreshCalendars(std::nullopt);
    ASSERT_TRUE(settled(store));
    std::vector<std::string> order;
    for (const auto &choice : store.choices())
        order.push_back(choice.sourceTitle + "/" + choice.title + (choice.isOn ? " on" : " off"));
    EXPECT_EQ(order, (std::vector<std::string>{"Other/Birthdays off", "Other/Read only off",
                                               "This Mac/Local on", "iCloud/Home on", "iCloud/work on"}));
}

TEST(KivCalendarStore, ConnectAsksForAFolder) {
    FolderEnv env;
    // Clears the folder that the fixture set, so the path checked further down can only have come
    // from chooseFolder.
    env.backend.setFolder(std::nullopt);
    QSignalSpy asked(&env.store, &KivCalendarStore::folderRequested);

    env.store.chooseFolder(QUrl::fromLocalFile(QString::fromStdString(env.folder.string())));
    EXPECT_EQ(env.store.status(), Status::Off) << "an answer nobody asked for is ignored";

    // The saved selection differs from the default on purpose: the {family, work.ics} reported
    // later shows that connecting anew dropped it.
    env.store.bootstrap(true, Ids{"holidays.ics"});
    env.store.connectCalendar();
    EXPECT_EQ(asked.count(), 1);
    env.store.refuseFolder();
    EXPECT_EQ(env.store.status(), Status::Denied);

    env.store.connectCalendar();
    env.store.chooseFolder(QUrl::fromLocalFile(QString::fromStdString(env.folder.string())));
    ASSERT_TRUE(settled(env.store));
    EXPECT_EQ(env.store.status(), Status::Connected);
    EXPECT_EQ(env.backend.folder(), env.folder);
    using Call = std::pair<bool, Ids>;
    // The refusal gave the first notice and the landed read the second. Asking for a folder
    // reports nothing by itself, and neither does the read that bootstrap began.
    EXPECT_EQ(env.reports.calls, (std::vector<Call>{{false, {}}, {true, {"family", "work.ics"}}}));
    EXPECT_FALSE(env.store.selectionChosen()) << "a new connection starts from the default selection";

    // A missing folder is denied at once, with no read to wait for. Its notice keeps the current
    // selection, unlike the one for disconnecting, which carries an empty set.
    env.store.connectCalendar();
    env.store.chooseFolder(QUrl::fromLocalFile(QString::fromStdString((env.dir / "missing").string())));
    EXPECT_EQ(env.store.status(), Status::Denied);
    EXPECT_EQ(env.reports.calls.back(), (Call{false, Ids{"family", "work.ics"}}));
}

TEST(KivCalendarStore, SwitchingAndDisconnecting) {
    FolderEnv env;
    env.store.bootstrap(true, std::nullopt);
    ASSERT_TRUE(settled(env.store));
    EXPECT_FALSE(env.store.selectionChosen());
    env.reports.calls.clear();
    // An id that is not among the choices is ignored: no notice goes out, and the default
    // selection does not begin to count as the user's own.
    env.store.setCalendar(std::string("nope.ics"), true);
    EXPECT_TRUE(env.reports.calls.empty());
    EXPECT_FALSE(env.store.selectionChosen());
    env.store.setCalendar(std::string("holidays.ics"), true);
    using Call = std::pair<bool, Ids>;
    EXPECT_EQ(env.reports.calls.back(), (Call{true, {"family", "holidays.ics", "work.ics"}}));
    EXPECT_TRUE(env.store.selectionChosen());

    // Disconnecting takes effect without a read. It empties the choices and the selection and also
    // clears the mark that the user had chosen one.
    env.store.disconnectCalendar();
    EXPECT_EQ(env.store.status(), Status::Off);
    EXPECT_TRUE(env.store.choices().empty());
    EXPECT_EQ(env.reports.calls.back(), (Call{false, {}}));
    EXPECT_FALSE(env.store.selectionChosen());

    // A change after disconnecting does nothing.
    const auto before = env.reports.calls.size();
    lumora::test::writeText(env.folder / "late.ics", lumora::test::readText(env.folder / "holidays.ics"));
    // Waits twice the debounce time, so a notice caused by the new file would have arrived before
    // the counts are compared.
    QTest::qWait(KivCalendarStore::kChangeDebounceMs * 2);
    EXPECT_EQ(env.reports.calls.size(), before);
}

// A change of the files keeps the calendars that were on and brings new ones in off; with none on,
// the default selection comes back only when the user never chose "all off".
TEST(KivCalendarStore, ChangedFilesRefreshTheChoices) {
    struct Case {
        const char *name;
        std::optional<Ids> saved;             // restored as the user's; none: the default selection
        std::vector<std::string> switchedOff; // by the user before the change
        bool emptyFolder;
        const char *written; // relative to the folder
        // The number of calendars listed after the change, on or off.
        std::size_t choices;
        Ids selected;
        // What selectionChosen() must return after the change.
        bool chosen;
    };
    // The folder starts with three calendars, so new.ics makes four, while family/lunch.ics joins
    // the existing family calendar and leaves three. Restoring a saved set counts as the user's
    // choice even when it is empty. In the empty folder nobody chose anything, so the default
    // selection turns the first calendar on.
    const Case cases[] = {
        {"new calendar while one is on", Ids{"work.ics"}, {}, false, "new.ics", 4, {"work.ics"}, true},
        {"new calendar while all are chosen off", Ids{}, {}, false, "new.ics", 4, {}, true},
        {"new calendar after the last ones were switched off",
         std::nullopt,
         {"family", "work.ics"},
         false,
         "new.ics",
         4,
         {},
         true},
        {"first calendar in an empty folder", std::nullopt, {}, true, "new.ics", 1, {"new.ics"}, false},
        {"new file in a folder calendar", Ids{"family"}, {}, false, "family/lunch.ics", 3, {"family"}, true},
    };
    for (const auto &c : cases) {
        FolderEnv env;
        // Read before the folder may be emptied, because the file written later reuses this
        // event's text.
        const std::string event = lumora::test::readText(env.folder / "family/dinner.ics");
        if (c.emptyFolder) {
            // The folder is created again at the same path, so the backend's setting still points
            // at a folder, but one without calendars.
            fs::remove_all(env.folder);
            fs::create_directory(env.folder);
        }
        env.store.bootstrap(true, c.saved);
        ASSERT_TRUE(settled(env.store)) << c.name;
        for (const auto &id : c.switchedOff)
            env.store.setCalendar(id, false);
        // Drops the notices from the landing and from the switches, so the first one left is due
        // to the file change.
        env.reports.calls.clear();
        lumora::test::writeText(env.folder / c.written, event);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !env.reports.calls.empty(); }, 5000)) << c.name;
        // Keeps waiting past the debounce after the first notice, so a second one for the same
        // write would be counted.
        QTest::qWait(KivCalendarStore::kChangeDebounceMs * 2);
        EXPECT_EQ(env.reports.calls.size(), 1u) << c.name << ": one notice for a burst of file events";
        EXPECT_EQ(env.store.choices().size(), c.choices) << c.name;
        EXPECT_EQ(env.store.selectedIDs(), c.selected) << c.name;
        EXPECT_EQ(env.reports.calls.front(), (std::pair<bool, Ids>{true, c.selected})) << c.name;
        EXPECT_EQ(env.store.selectionChosen(), c.chosen) << c.name;
    }
}

// Only work.ics is on, so the other calendars in the folder must add nothing to the three events
// expected for the week.
TEST(KivCalendarStore, EventsOfTheSwitchedOnCalendars) {
    FolderEnv env;
    const Date from = iso("2025-03-01T00:00:00Z");
    const Date to = iso("2025-03-08T00:00:00Z");
    EXPECT_TRUE(env.store.events(from, to).empty()) << "not connected";
    env.store.bootstrap(true, Ids{"work.ics"});
    ASSERT_TRUE(settled(env.store));
    // A range whose start equals its end holds no events, even while connected.
    EXPECT_TRUE(env.store.events(from, from).empty());

    const auto events = env.store.events(from, to);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].title, "Busy");
    EXPECT_TRUE(std::is_sorted(events.begin(), events.end(),
                               [](const auto &a, const auto &b) { return a.start < b.start; }));
    const auto review =
        std::find_if(events.begin(), events.end(), [](const auto &e) { return e.title == "Review"; });
    ASSERT_NE(review, events.end());
    // The mailto: scheme and the upper case letters both survive, so code that matches these
    // addresses against contacts has to normalise them itself.
    EXPECT_EQ(review->attendeeEmails, (std::vector<std::string>{"mailto:A@X.COM", "mailto:b@y.org"}));
    EXPECT_EQ(review->attendeeNames, (std::vector<std::string>{"Ana Lim", "Room 4"}));
    EXPECT_EQ(review->calendarID, "work.ics");
}

TEST(KivCalendarStore, MappingOfBackendEvents) {
    lumora::test::guiApp();
    ScriptedBackend backend;
    backend.list = {{"c", "C", std::nullopt, true, 0}};
    const Date at = iso("2025-03-05T10:00:00Z");
    // The later event is listed first, so the result also shows the sorting by start: the one at
    // 10:01 comes back second. The scripted snapshot ignores the range and the calendar ids it is
    // asked for, so both events reach the store's mapping.
    backend.found = {
        {std::string(""), at.adding(60), at.adding(120), false, {}, std::nullopt},
        {std::nullopt,
         at,
         at.adding(60),
         false,
         {{"mailto", "mailto:a@x.com", std::string("A")}, {"tel", "tel:+15550100", std::string("B")}},
         "c"},
    };
    KivCalendarStore store(backend);
    EXPECT_TRUE(store.events(at, at.adding(3600)).empty()) << "not connected";
    store.bootstrap(true, std::nullopt);
    ASSERT_TRUE(settled(store));
    const auto events = store.events(at, at.adding(3600));
    ASSERT_EQ(events.size(), 2u);
    // Busy is the title given to an event that has none at all.
    EXPECT_EQ(events[0].title, "Busy");
    // Only the mailto attendee gives an address, while both give a name. The two lists can differ
    // in length and must not be paired by index.
    EXPECT_EQ(events[0].attendeeEmails, std::vector<std::string>{"mailto:a@x.com"});
    EXPECT_EQ(events[0].attendeeNames, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(events[1].title, "") << "an empty title stays empty";
    EXPECT_EQ(events[1].calendarID, "") << "a calendar that is gone";
}

TEST(KivCalendarStore, AvailabilityNeedsASwitchedOnCalendar) {
    // The lines are worked out and printed in local time, so the zone is fixed before the store is
    // built.
    lumora::test::ScopedTimeZone zone("America/New_York");
    FolderEnv env;
    const Date now = iso("2025-03-03T14:00:00Z"); // Monday 09:00 EST
    EXPECT_TRUE(env.store.availabilityLines(now).empty()) << "not connected";
    env.store.bootstrap(true, Ids{});
    ASSERT_TRUE(settled(env.store));
    EXPECT_TRUE(env.store.availabilityLines(now).empty()) << "no calendar on: no data, no free time";
    env.store.setCalendar(std::string("work.ics"), true);
    const auto lines = env.store.availabilityLines(now);
    // Ten days of one slot each, but Wednesday (12:00-13:00) and Thursday (10:00-11:00) split.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "Mon Mar 3: 9:00 AM\u20136:00 PM");
    EXPECT_EQ(lines[2], "Wed Mar 5: 9:00 AM\u201312:00 PM");
    EXPECT_EQ(lines[3], "Wed Mar 5: 1:00 PM\u20136:00 PM");
}

TEST(KivCalendarStore, FolderOpeners) {
    FolderEnv env;
    std::vector<QUrl> opened;
    // Takes the place of the real opener, so the test records the URL and no other program starts.
    env.store.openUrl = [&](const QUrl &url) { opened.push_back(url); };
    QSignalSpy asked(&env.store, &KivCalendarStore::folderRequested);
    // This asks for a folder again and opens no URL. The accounts action below opens the connected
    // folder itself, which is why exactly one URL is recorded.
    env.store.openCalendarPrivacySettings();
    EXPECT_EQ(asked.count(), 1);
    env.store.openInternetAccounts();
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(env.folder.string()))});
}

// The main thread only expands what a read already parsed: until a read lands, readers get what
// the store holds, and a changed file shows only once its read lands.
TEST(KivCalendarStore, ReadersNeverWaitForARead) {
    FolderEnv env;
    const Date from = iso("2025-03-06T00:00:00Z");
    const Date to = iso("2025-03-07T00:00:00Z");
    const auto titles = [&] {
        std::vector<std::string> out;
        for (const auto &event : env.store.events(from, to))
            out.push_back(event.title);
        // Sorted by title, so the comparisons do not depend on when the events start.
        std::sort(out.begin(), out.end());
        return out;
    };
    env.store.bootstrap(true, Ids{"work.ics"});
    // Called straight after bootstrap, before the event loop can deliver a landing: the reader
    // returns an empty list and does not block.
    EXPECT_TRUE(titles().empty()) << "nothing has landed yet";
    ASSERT_TRUE(settled(env.store));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Review", "Standup"}));

    std::string text = lumora::test::readText(env.folder / "work.ics");
    // Swaps the 14 characters of SUMMARY:Review for the new title. The text must be in the file,
    // since replace throws when find returns npos.
    text.replace(text.find("SUMMARY:Review"), 14, "SUMMARY:Review, moved");
    lumora::test::writeText(env.folder / "work.ics", text);
    env.reports.calls.clear();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Review", "Standup"})) << "a read never parses";
    // Waits for the notice and not with settled(), which could return true before the change has
    // started a read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !env.reports.calls.empty(); }, 5000));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Review, moved", "Standup"}));
}

// Re-checking and a repeated bootstrap read the folder again; when nothing changed there is
// nothing to save and nothing for readers to read again.
TEST(KivCalendarStore, ReadingAnUnchangedFolderAgainReportsNothing) {
    FolderEnv env;
    env.store.bootstrap(true, std::nullopt);
    ASSERT_TRUE(settled(env.store));
    env.reports.calls.clear();
    env.store.recheck();
    ASSERT_TRUE(settled(env.store));
    // Hands the store its own selection back, as an app restoring saved settings would. The
    // choices and the selection come out the same, so no notice is due.
    env.store.bootstrap(true, env.store.selectedIDs());
    ASSERT_TRUE(settled(env.store));
    EXPECT_TRUE(env.reports.calls.empty());
    EXPECT_EQ(env.store.selectedIDs(), (Ids{"family", "work.ics"}));
}

TEST(KivCalendarStore, ReadsRunOnAWorker) {
    lumora::test::guiApp();
    ScriptedBackend backend;
    backend.list = {{"c", "C", std::nullopt, true, 0}};
    KivCalendarStore store(backend);
    store.bootstrap(true, std::nullopt);
    ASSERT_TRUE(settled(store));
    const Date now = iso("2025-03-05T10:00:00Z");
    (void)store.events(now, now.adding(86400));
    (void)store.availabilityLines(now);
    // The backend adds one entry for each call of reader(), so a single entry means that
    // bootstrap's read was the only one.
    EXPECT_EQ(backend.made.size(), 1u) << "readers start no read";
    // The read has already landed, so false means that it ran on another thread, not that it never
    // ran.
    EXPECT_FALSE(backend.ranOnCaller->load());
}

// A read held back while something newer happens lands nowhere: its snapshot is dropped, and
// the store shows and reports only what came after it.
TEST(KivCalendarStore, SupersededReadsAreDropped) {
    using Call = std::pair<bool, Ids>;
    struct Case {
        const char *name;
        // What happens while the first read is still held back.
        std::function<void(KivCalendarStore &)> act;
        Status status;
        std::size_t choices;
        std::vector<Call> reported;
    };
    // connectCalendar has to come first, because chooseFolder ignores an answer nobody asked for.
    // The scripted backend takes any path, so this one need not exist.
    const auto chooseAgain = [](KivCalendarStore &store) {
        store.connectCalendar();
        store.chooseFolder(QUrl::fromLocalFile(QStringLiteral("/elsewhere")));
    };
    // The held read would give one calendar, a. In the first two rows a newer read lands with b1
    // and b2, hence two choices. The last two rows start no new read, and their one notice comes
    // from the action itself.
    const Case cases[] = {
        {"a newer read",
         [](KivCalendarStore &store) { store.recheck(); },
         Status::Connected,
         2,
         {{true, {"b1", "b2"}}}},
        {"another folder", chooseAgain, Status::Connected, 2, {{true, {"b1", "b2"}}}},
        {"disconnected",
         [](KivCalendarStore &store) { store.disconnectCalendar(); },
         Status::Off,
         0,
         {{false, {}}}},
        {"refused", [](KivCalendarStore &store) { store.refuseFolder(); }, Status::Denied, 0, {{false, {}}}},
    };
    for (const auto &c : cases) {
        lumora::test::guiApp();
        ScriptedBackend backend;
        backend.list = {{"a", "A", std::nullopt, true, 0}};
        std::promise<void> release;
        backend.gate = release.get_future().share();
        KivCalendarStore store(backend);
        Reports reports;
        reports.attach(store);
        store.bootstrap(true, std::nullopt);

        // The first read took its own copy of the gate and the list when bootstrap asked for it.
        // It stays blocked with the old data, while a read started from here on runs at once with
        // the new list.
        backend.gate.reset();
        backend.list = {{"b1", "B1", std::nullopt, true, 0}, {"b2", "B2", std::nullopt, true, 0}};
        c.act(store);
        release.set_value();
        // made holds weak pointers, so the first one expires only when the worker and the store
        // have both let go of the old snapshot. Waiting for that makes sure the late read is over
        // before the checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return backend.made.front().expired(); }, 5000)) << c.name;
        ASSERT_TRUE(settled(store)) << c.name;
        EXPECT_EQ(store.status(), c.status) << c.name;
        EXPECT_EQ(store.choices().size(), c.choices) << c.name;
        // The whole list is compared, so an extra notice from the dropped read would fail here.
        EXPECT_EQ(reports.calls, c.reported) << c.name;
    }
}

} // namespace
