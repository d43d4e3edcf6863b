// calendar_events [--keep]: the calendar store over a generated folder of three calendars with
// 5,000 single and 300 recurring events over five years. Times a cold load (a first read: listing
// and parsing every file, which the store runs on a worker) against parsing the same files with
// libical alone, and warm reads of 10 and 60 days of events and the availability lines from the
// store against expanding the same rules with libical's iterator directly over the same range.
// Prints each as a ratio to its floor (targets: cold at most 1.5, warm at most 2 and under 10 ms:
// they run on the UI thread).
#include "bench/BenchSupport.hpp"

#include "LumoraKivApp/platform/IcsCalendarBackend.hpp"
#include "LumoraKivApp/reminders/KivCalendarStore.hpp"

#include "Brevane/foundation/Calendar.hpp"

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <libical/ical.h>
#include <random>
#include <sstream>
#include <stop_token>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using bench::best;
using brevane::Date;

namespace {

// Writes a fixed set of calendar files, then measures two things on the same data: loading the
// folder through the backend against bare libical parsing, and reading a time range from a filled
// store against stepping the recurrence rules directly. Main writes the folder first, since the
// later stages read it, and lets the store finish loading before a warm read is timed. The floors
// and the cold load add their results to the volatile `sink`, so the compiler must keep that work,
// and `within` gathers the target checks for the last line.
volatile std::size_t sink = 0;

// The fields are printed as they stand, with no carrying between them, so callers must pass values
// already in range: 5 January 2023 at 8:30 gives 20230105T083000.
std::string stamp(std::tm t) {
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &t);
    return text;
}

// Three calendars; events spread over 2023-2027, recurring ones weekly or daily in New York time.
void generate(const fs::path &folder) {
    fs::create_directories(folder);
    // The fixed seed and plain modulo draws give the same files on every run, so timings can be
    // compared. Adding or reordering a draw in the loop changes the events after it.
    std::mt19937 random(7);
    std::vector<std::ostringstream> files(3);
    for (auto &file : files)
        file << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\n";
    for (int i = 0; i < 5300; ++i) {
        std::tm t{};
        t.tm_year = 123 + static_cast<int>(random() % 5);
        t.tm_mon = static_cast<int>(random() % 12);
        // Days stop at 28 so that the date exists in every month, February included. The latest
        // start is 17:30, so adding an hour for the end never crosses midnight.
        t.tm_mday = 1 + static_cast<int>(random() % 28);
        t.tm_hour = 8 + static_cast<int>(random() % 10);
        t.tm_min = (random() % 2) ? 30 : 0;
        std::tm end = t;
        end.tm_hour += 1;
        auto &out = files[static_cast<std::size_t>(i % 3)];
        out << "BEGIN:VEVENT\r\nUID:e" << i << "\r\nSUMMARY:Event " << i
            << "\r\nDTSTART;TZID=America/New_York:" << stamp(t)
            << "\r\nDTEND;TZID=America/New_York:" << stamp(end) << "\r\n";
        if (i >= 5000) {
            t.tm_year = 123;
            // Odd numbers repeat weekly to the end of 2027 and even ones every third day with no
            // end, so whoever expands these rules needs a range limit.
            out << (i % 2 ? "RRULE:FREQ=WEEKLY;UNTIL=20271231T000000Z\r\n"
                          : "RRULE:FREQ=DAILY;INTERVAL=3\r\n");
        }
        out << "ATTENDEE;CN=Person " << i << ":mailto:p" << i << "@example.com\r\nEND:VEVENT\r\n";
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i] << "END:VCALENDAR\r\n";
        std::ofstream(folder / ("calendar" + std::to_string(i) + ".ics")) << files[i].str();
    }
}

std::vector<std::string> readAll(const fs::path &folder) {
    std::vector<std::string> texts;
    for (const auto &entry : fs::directory_iterator(folder)) {
        // Binary mode keeps the CRLF line ends written by generate on any platform.
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        texts.push_back(bytes.str());
    }
    return texts;
}

// The floor of a warm read: each recurring rule stepped with libical from the range start.
std::size_t expandDirectly(const std::vector<icalcomponent *> &recurring, Date from, Date to) {
    std::size_t found = 0;
    icaltimezone *utc = icaltimezone_get_utc_timezone();
    // Each event passed in must carry an RRULE, as its first such property drives the iterator;
    // main selects them that way.
    for (icalcomponent *event : recurring) {
        const icaltimetype start = icalcomponent_get_dtstart(event);
        icalproperty *rule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
        icalrecur_iterator *it = icalrecur_iterator_new(icalproperty_get_rrule(rule), start);
        // The range start is converted from epoch seconds into the event's own zone, because the
        // rule is stepped in local time. Starting here skips the occurrences since DTSTART.
        icalrecur_iterator_set_start(
            it, icaltime_from_timet_with_zone(static_cast<time_t>(from.unixSeconds()), 0, start.zone));
        for (icaltimetype next = icalrecur_iterator_next(it); !icaltime_is_null_time(next);
             next = icalrecur_iterator_next(it)) {
            // The zone is put back on each occurrence so that the conversion to UTC applies the
            // event zone's offset for that date.
            next.zone = start.zone;
            const double at = static_cast<double>(icaltime_as_timet(icaltime_convert_to_zone(next, utc)));
            // Occurrences come in time order, so the first at or past `to` ends this event; a rule
            // without an end would otherwise run on. A rule every third day begun before the range
            // gives three or four starts in ten days. The break leaves only the inner loop, so the
            // iterator is still freed.
            if (at >= to.unixSeconds()) break;
            ++found;
        }
        icalrecur_iterator_free(it);
    }
    return found;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const bool keep = argc > 1 && std::string(argv[1]) == "--keep";
    const fs::path work = fs::temp_directory_path() / "lumora-bench-calendar";
    fs::remove_all(work);
    const fs::path folder = work / "calendars";
    generate(folder);
    const int kRuns = 5;
    bool within = true;

    const auto texts = readAll(folder);
    const double parseFloor = best(kRuns, [&] {
        // The files are read again inside the timed block because the cold load has to list and
        // read them too.
        for (const auto &text : readAll(folder)) {
            icalcomponent *root = icalparser_parse_string(text.c_str());
            sink = sink + (root ? 1 : 0);
            icalcomponent_free(root);
        }
    });
    const Date from = Date::fromUnixSeconds(1.7e9); // November 2023
    const brevane::Calendar calendar;
    // A new backend on each run carries nothing over from the last. Its reader is called directly
    // on this thread with an empty stop token, which can never request a stop.
    const double cold = best(kRuns, [&] {
        lumora::UserDefaults defaults(work / "defaults.json");
        lumora::IcsCalendarBackend backend(defaults, {});
        backend.setFolder(folder);
        const auto snapshot = backend.reader(nullptr)(std::stop_token{});
        sink = sink + snapshot->calendars().size();
    });
    const double coldRatio = cold / parseFloor;
    within = within && coldRatio <= 1.5;
    std::printf("floor (libical parse of the files): %8.2f ms\n", parseFloor * 1e3);
    std::printf("cold load                         : %8.2f ms  %5.2fx floor\n", cold * 1e3, coldRatio);

    lumora::UserDefaults defaults(work / "defaults.json");
    lumora::IcsCalendarBackend backend(defaults, {});
    backend.setFolder(folder);
    KivCalendarStore store(backend);
    store.bootstrap(true, std::nullopt);
    // Events are pumped until the store reports no read in progress, so the warm timings below do
    // not include loading.
    while (store.isReading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // `recurring` holds pointers into the trees in `roots`, so the roots must live until the last
    // floor is timed. Parsing here, untimed, leaves only rule expansion in the warm floor.
    std::vector<icalcomponent *> roots;
    std::vector<icalcomponent *> recurring;
    for (const auto &text : texts) {
        roots.push_back(icalparser_parse_string(text.c_str()));
        for (icalcomponent *e = icalcomponent_get_first_component(roots.back(), ICAL_VEVENT_COMPONENT); e;
             e = icalcomponent_get_next_component(roots.back(), ICAL_VEVENT_COMPONENT))
            if (icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY)) recurring.push_back(e);
    }
    for (const int days : {10, 60}) {
        const Date to = calendar.addingDays(from, days);
        const double floor = best(kRuns, [&] { sink = sink + expandDirectly(recurring, from, to); });
        std::size_t count = 0;
        const double t = best(kRuns, [&] { count = store.events(from, to).size(); });
        const double ratio = t / floor;
        within = within && ratio <= 2.0 && t < 0.010;
        std::printf("floor (libical iterator, %2d days) : %8.2f ms\n", days, floor * 1e3);
        std::printf("events, %2d days                   : %8.2f ms  %5.2fx floor  %zu events\n", days,
                    t * 1e3, ratio, count);
        if (days == 10) {
            std::size_t lines = 0;
            // availabilityLines takes a start but no end and is held against the ten-day floor, so
            // it runs only in that pass.
            const double a = best(kRuns, [&] { lines = store.availabilityLines(from).size(); });
            const double aRatio = a / floor;
            within = within && aRatio <= 2.0 && a < 0.010;
            std::printf("availabilityLines                 : %8.2f ms  %5.2fx floor  %zu lines\n", a * 1e3,
                        aRatio, lines);
        }
    }
    for (icalcomponent *root : roots)
        icalcomponent_free(root);
    // A missed target changes this line but not the exit status, which stays 0.
    std::printf("%s\n", within ? "all within target" : "some above target");
    if (!keep) fs::remove_all(work);
    return 0;
}
