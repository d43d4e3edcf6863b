// The calendar database over a folder of iCalendar files: access, calendars, range expansion of
// recurring events, and files that must be skipped rather than crash.
#include "LumoraKivApp/platform/IcsCalendarBackend.hpp"
#include "tests/support/TestSupport.hpp"

#include "Brevane/foundation/Calendar.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <stop_token>
#include <sys/stat.h>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using brevane::Date;
using lumora::IcsCalendarBackend;
using lumora::KivCalendarBackend;

// The parse result is dereferenced unchecked, so pass only well-formed ISO 8601 literals.
Date iso(const char *text) { return *brevane::dates::parseIso8601(text); }

// Member order matters: defaults lives inside dir, and the backend's callback appends to logged,
// so each is built before what uses it and destroyed after it. The callback captures this, so an
// Env has to stay where it was constructed.
struct Env {
    lumora::test::TempDir dir;
    lumora::UserDefaults defaults{dir / "defaults.json"};
    std::vector<std::string> logged;
    IcsCalendarBackend backend{defaults, [this](const std::string &kind, const std::string &detail) {
                                   logged.push_back(kind + " " + detail);
                               }};
    // A writable copy of a fixture folder, picked as the calendar folder.
    fs::path use(const std::string &fixture) {
        const fs::path copy = dir / fixture;
        // Tests change modes, resize and rewrite files, so they work on a copy and leave the
        // shared fixtures as they were.
        fs::copy(lumora::test::fixturePath("calendar/" + fixture), copy, fs::copy_options::recursive);
        backend.setFolder(copy);
        return copy;
    }
    // One read, run here rather than on a worker.
    std::shared_ptr<const KivCalendarBackend::Snapshot>
    read(std::shared_ptr<const KivCalendarBackend::Snapshot> previous = nullptr) {
        // reader() returns a callable that does the work when given a stop token. A
        // default-constructed token has no stop source, so this read is not cancelled midway.
        return backend.reader(std::move(previous))(std::stop_token{});
    }
    std::vector<KivCalendarBackend::Event> events(Date from, Date to, const std::vector<std::string> &ids) {
        // No previous snapshot is passed, so each call reads the folder from scratch.
        return read()->events(from, to, ids);
    }
};

std::vector<KivCalendarBackend::Event> sorted(std::vector<KivCalendarBackend::Event> events) {
    // Ties by title: the reader promises no order.
    std::sort(events.begin(), events.end(), [](const auto &a, const auto &b) {
        // Title is optional, and an empty optional sorts before any text. Two events at the same
        // start, such as Review and Standup on 6 March, thus get a fixed order.
        return std::tie(a.start, a.title) < std::tie(b.start, b.title);
    });
    return events;
}

TEST(IcsCalendarBackend, Authorization) {
    Env env;
    EXPECT_EQ(env.backend.authorizationStatus(), KivCalendarBackend::kNotDetermined);
    const fs::path folder = env.use("basic");
    EXPECT_EQ(env.backend.authorizationStatus(), KivCalendarBackend::kFullAccess);
    // This second backend shares only the defaults with the first, so the folder it reports must
    // have been stored there by setFolder.
    IcsCalendarBackend reopened(env.defaults, {});
    EXPECT_EQ(reopened.folder(), folder) << "the folder is kept for later launches";
    env.backend.setFolder(env.dir / "gone");
    EXPECT_EQ(env.backend.authorizationStatus(), KivCalendarBackend::kDenied);
    env.backend.setFolder(std::nullopt);
    EXPECT_EQ(env.backend.authorizationStatus(), KivCalendarBackend::kNotDetermined);

    ::chmod(folder.c_str(), 0);
    env.backend.setFolder(folder);
    const bool handed = lumora::test::handToNobody(env.dir.path());
    // Root can read a folder whatever its mode, so the status is asked for without privileges. The
    // lambda answers through its return value: 0 for denied, 1 for anything else.
    const int code = lumora::test::runUnprivileged(
        [&] { return env.backend.authorizationStatus() == KivCalendarBackend::kDenied ? 0 : 1; });
    ::chmod(folder.c_str(), 0700);
    // The skip returns from the test at once, which is why the folder's mode is restored before
    // it.
    if (!handed || code == -1) GTEST_SKIP() << "cannot drop privileges to check an unreadable folder";
    EXPECT_EQ(code, 0);
}

TEST(IcsCalendarBackend, CalendarsOfFilesAndFolders) {
    Env env;
    env.use("basic");
    const auto calendars = env.read()->calendars();
    // The first value is the id that events() takes: a file keeps its extension, a folder gives
    // its bare name. Comparing whole vectors also fixes the order of the calendars.
    const std::vector<KivCalendarBackend::CalendarInfo> expected{
        {"family", "family", "This computer", true, KivCalendarBackend::kLocalType},
        {"holidays.ics", "Holidays", "This computer", true, KivCalendarBackend::kSubscriptionType},
        {"work.ics", "Work", "This computer", true, KivCalendarBackend::kLocalType},
    };
    EXPECT_EQ(calendars, expected);
}

TEST(IcsCalendarBackend, WeeklyEventKeepsItsLocalTimeAcrossTheClockChange) {
    // Berlin changes its clocks on 30 March, three weeks after New York. Were our zone used, the
    // 27 March instance would still be at 15:00Z instead of 14:00Z.
    lumora::test::ScopedTimeZone zone("Europe/Berlin"); // the zone of the event's TZID decides, not ours
    Env env;
    env.use("basic");
    const auto events =
        sorted(env.events(iso("2025-02-20T00:00:00Z"), iso("2025-04-30T00:00:00Z"), {"work.ics"}));
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto &event : events)
        got.emplace_back(event.title.value_or("(none)"), brevane::dates::iso8601(event.start));
    // The moved instance replaces the regular one: 20 March has a single entry, at 19:00Z, and
    // none at 14:00Z.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Standup", "2025-02-27T15:00:00Z"},
        {"(none)", "2025-03-05T17:00:00Z"},
        {"Review", "2025-03-06T15:00:00Z"},
        {"Standup", "2025-03-06T15:00:00Z"},
        // 13 March is excluded; from 9 March New York keeps daylight time: 10:00 is 14:00Z.
        {"Standup (moved)", "2025-03-20T19:00:00Z"},
        {"Standup", "2025-03-27T14:00:00Z"},
        {"Standup", "2025-04-03T14:00:00Z"},
    };
    EXPECT_EQ(got, expected);
    // The length is in seconds: the first Standup lasts half an hour.
    EXPECT_EQ(events.front().end.since(events.front().start), 1800);
    EXPECT_EQ(events.front().calendarID, "work.ics");

    // Only the instances inside the range come back.
    const auto oneWeek = env.events(iso("2025-03-26T00:00:00Z"), iso("2025-03-28T00:00:00Z"), {"work.ics"});
    // This must be an ASSERT, since the next check indexes the vector.
    ASSERT_EQ(oneWeek.size(), 1u);
    EXPECT_EQ(oneWeek[0].start, iso("2025-03-27T14:00:00Z"));
}

TEST(IcsCalendarBackend, AttendeesAndAllDayEvents) {
    lumora::test::ScopedTimeZone zone("America/Chicago");
    Env env;
    env.use("basic");
    // The range opens after Review has begun, so an event is found by overlap and not by its
    // start. The half-hour Standup that began at 15:00Z ends exactly at 15:30Z and is not
    // returned.
    const auto review = env.events(iso("2025-03-06T15:30:00Z"), iso("2025-03-06T15:40:00Z"), {"work.ics"});
    ASSERT_EQ(review.size(), 1u);
    // Addresses keep their scheme and letter case, and an attendee without a name gets none, not
    // the address in its place.
    const std::vector<KivCalendarBackend::Attendee> attendees{
        {"mailto", "mailto:A@X.COM", "Ana Lim"},
        {"urn", "urn:uuid:2f1c0c1e-9a8b-4c1d-8e2f-000000000004", "Room 4"},
        {"mailto", "mailto:b@y.org", std::nullopt},
    };
    EXPECT_EQ(review[0].attendees, attendees);

    // All-day and floating times are local: the trip runs from midnight of 7 March for two days.
    const brevane::Calendar local;
    const auto family = sorted(env.events(local.date(2025, 3, 1), local.date(2025, 3, 31), {"family"}));
    ASSERT_EQ(family.size(), 2u);
    EXPECT_EQ(family[0].start, local.date(2025, 3, 5, 19));
    EXPECT_FALSE(family[0].isAllDay);
    EXPECT_EQ(family[1].start, local.date(2025, 3, 7));
    // The end is exclusive: midnight of 9 March means the trip covers the 7th and the 8th.
    EXPECT_EQ(family[1].end, local.date(2025, 3, 9));
    EXPECT_TRUE(family[1].isAllDay);
}

TEST(IcsCalendarBackend, EndlessRuleIsBounded) {
    Env env;
    env.use("minutely");
    const auto started = std::chrono::steady_clock::now();
    // The range is 60 days, or 86,400 minutes, so a rule that fires each minute has far more
    // instances than a caller could want. The result must stop exactly at the cap and still hold
    // the first instance.
    const auto events = env.events(iso("2025-01-01T00:00:00Z"), iso("2025-03-02T00:00:00Z"), {"ticks.ics"});
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(events.size(), IcsCalendarBackend::kMaximumInstances);
    EXPECT_EQ(sorted(events).front().start, iso("2025-01-01T00:00:00Z"));
    // The measured time covers both reading the folder and expanding the rule, because events()
    // does a fresh read.
    EXPECT_LT(elapsed, std::chrono::seconds(2));
}

TEST(IcsCalendarBackend, SkipsWhatItCannotReadAndNotesIt) {
    Env env;
    const fs::path folder = env.use("broken");
    {
        // The header makes the file look like a calendar, leaving its size as the reason to refuse
        // it. The inner scope closes the stream, so the header is on disk before the resize.
        std::ofstream big(folder / "huge.ics");
        big << "BEGIN:VCALENDAR\r\n";
    }
    // Growing the file by resizing avoids writing the data out; one byte over the limit is enough
    // to be refused.
    fs::resize_file(folder / "huge.ics", IcsCalendarBackend::kMaximumFileBytes + 1);
    const auto events = env.events(iso("2025-03-01T00:00:00Z"), iso("2025-03-10T00:00:00Z"),
                                   {"garbage.ics", "partial.ics", "huge.ics"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, "Fine");
    // Sorting keeps the comparison independent of the order in which the files were visited.
    std::sort(env.logged.begin(), env.logged.end());
    EXPECT_EQ(env.logged, (std::vector<std::string>{
                              "calendar_file_skipped garbage.ics: not an iCalendar file",
                              "calendar_file_skipped huge.ics: larger than 16 MB",
                              "calendar_file_skipped partial.ics: 1 events without a readable start",
                          }));
}

// A read keeps what the previous one parsed while the file is unchanged: an unchanged folder
// gives the previous snapshot back, a skipped file is noted once, and a changed file is read again.
TEST(IcsCalendarBackend, ReadsKeepUnchangedFiles) {
    Env env;
    const fs::path folder = env.use("basic");
    // The unreadable file joins a good folder so that its note can be counted over several reads.
    fs::copy_file(lumora::test::fixturePath("calendar/broken/garbage.ics"), folder / "garbage.ics");
    const auto range = std::pair{iso("2025-03-05T00:00:00Z"), iso("2025-03-06T00:00:00Z")};
    const auto first = env.read();
    EXPECT_EQ(first->events(range.first, range.second, {"holidays.ics"}).size(), 1u);
    // Comparing shared pointers compares addresses: the very same snapshot must come back, not an
    // equal one.
    EXPECT_EQ(env.read(first), first) << "nothing changed";
    EXPECT_EQ(env.logged,
              std::vector<std::string>{"calendar_file_skipped garbage.ics: not an iCalendar file"});

    std::string text = lumora::test::readText(folder / "holidays.ics");
    // 14 is the length of "Spring holiday". The new title is ten characters longer, so the file's
    // size changes even if its timestamp does not.
    text.replace(text.find("Spring holiday"), 14, "Spring holidays, renamed");
    lumora::test::writeText(folder / "holidays.ics", text);
    const auto second = env.read(first);
    ASSERT_NE(second, first);
    const auto events = second->events(range.first, range.second, {"holidays.ics"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, "Spring holidays, renamed");
    EXPECT_EQ(first->events(range.first, range.second, {"holidays.ics"})[0].title, "Spring holiday")
        << "a snapshot never changes";
    // The renamed calendar caused a new read, but the unchanged garbage.ics was not noted again.
    EXPECT_EQ(env.logged.size(), 1u);

    lumora::test::writeText(folder / "garbage.ics", "still not a calendar");
    (void)env.read(second);
    EXPECT_EQ(env.logged.size(), 2u) << "a changed file is read again, even one skipped before";
}

} // namespace
