/*
 * Turns a folder of .ics files into calendar snapshots and answers range queries over them. A read
 * lists the folder and parses each new or changed file into single events and recurring series; a
 * query later expands those into the asked range without reading the files again. Both steps
 * convert times through the same reader, so an excluded date found while parsing equals, to the
 * second, the start computed while expanding. Parsed files pass by shared pointer from one
 * snapshot to the next, and that pointer identity is also how an unchanged folder is recognised.
 */
#include "LumoraKivApp/platform/IcsCalendarBackend.hpp"

#include "Brevane/foundation/Calendar.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <libical/ical.h>
#include <map>
#include <set>
#include <system_error>
#include <unistd.h>

namespace lumora {

namespace fs = std::filesystem;
using brevane::Date;

namespace {

// Frees the whole tree below the component, so properties and child components taken from it must
// not be used after the owner is gone.
struct ComponentDeleter {
    void operator()(icalcomponent *component) const { icalcomponent_free(component); }
};
struct IteratorDeleter {
    void operator()(icalrecur_iterator *iterator) const { icalrecur_iterator_free(iterator); }
};

// A null name becomes an empty text, because building a std::string from a null pointer is
// undefined.
std::string propertyName(const icalproperty *property) {
    const char *name = icalproperty_get_property_name(property);
    return name ? name : "";
}

// "MAILTO:a@x" -> "mailto:a@x"; a value without a scheme keeps an empty scheme.
KivCalendarBackend::Attendee attendee(icalproperty *property) {
    KivCalendarBackend::Attendee out;
    const char *value = icalproperty_get_attendee(property);
    out.url = value ? value : "";
    const auto colon = out.url.find(':');
    // What precedes the colon must look like a URI scheme: a letter, then letters, digits, '+',
    // '-' or '.'. So ":a" fails on the position and "a b:c" on the space, and both keep their text
    // unchanged.
    const bool hasScheme =
        colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(out.url[0])) &&
        std::all_of(out.url.begin(), out.url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
            // The cast matters: the character tests are undefined for negative values, which a
            // plain char can hold for non-ASCII bytes.
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        });
    if (hasScheme) {
        // Lowers the scheme alone; the address after the colon keeps its case.
        for (std::size_t i = 0; i < colon; ++i)
            out.url[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out.url[i])));
        out.scheme = out.url.substr(0, colon);
    }
    if (icalparameter *cn = icalproperty_get_first_parameter(property, ICAL_CN_PARAMETER))
        if (const char *name = icalparameter_get_cn(cn)) out.name = name;
    return out;
}

// One event as read from its component: the first occurrence, or an override of one.
struct Occurrence {
    std::optional<std::string> title;
    // Kept beside `start` with its zone, because a rule iterator has to begin from the wall time
    // and not from an instant.
    icaltimetype dtstart{};
    Date start;
    // Stays 0 when the event gives neither an end nor a duration.
    double seconds = 0; // timed events: length
    int days = 1;       // all-day events: length in days
    bool isAllDay = false;
    std::vector<KivCalendarBackend::Attendee> attendees;
};

// A recurring event: its rules and the instances it leaves out.
struct Series {
    // Gives each instance its title, attendees and length; only the start differs between
    // instances.
    Occurrence first;
    std::vector<icalrecurrencetype> rules; // point into the file's component tree
    std::vector<Date> extraDates;          // RDATE
    std::set<double> excluded;             // EXDATE and overridden instances, as Date seconds
    // Links the series to the overrides in the same file that carry the same UID.
    std::string uid;
};

// One file as parsed, ready to expand; never changed once made, so reads share it.
struct ParsedFile {
    // Size and modification time as they were before the content was read; readFolder reuses the
    // parsed file while both still match.
    std::uintmax_t size = 0;
    fs::file_time_type modified;
    bool usable = false;                     // false: skipped, kept only so it is not read again
    std::optional<std::string> calendarName; // X-WR-CALNAME
    bool published = false;                  // REFRESH-INTERVAL or X-PUBLISHED-TTL
    std::vector<Occurrence> singles;
    std::vector<Series> series;
    std::unique_ptr<icalcomponent, ComponentDeleter> root; // keeps the rules' storage alive
};

// Converts between iCalendar times and Date, and reads events with those conversions. It borrows
// the calendar and the component, which must outlive it. The zone cache changes inside const
// methods without a lock, so one reader must not be shared between threads; each parse and each
// query makes its own.
class Reader {
  public:
    // `vcalendar` resolves the zones of the file being read; none when only converting.
    explicit Reader(const brevane::Calendar &calendar, icalcomponent *vcalendar = nullptr)
        : m_calendar(calendar), m_vcalendar(vcalendar) {}

    // Floating and all-day values are the local wall clock; others carry their zone.
    Date toDate(icaltimetype time) const {
        // An all-day value becomes local midnight: its hour, minute and second are passed as 0
        // whatever the struct holds.
        if (icaltime_is_date(time) || time.zone == nullptr)
            return m_calendar.date(time.year, time.month, time.day, time.is_date ? 0 : time.hour,
                                   time.is_date ? 0 : time.minute, time.is_date ? 0 : time.second);
        return Date::fromUnixSeconds(static_cast<double>(icaltime_as_timet_with_zone(time, time.zone)));
    }

    // The wall time of `date` in the frame of `like` (its zone, or the local clock).
    icaltimetype wallAt(Date date, icaltimetype like) const {
        // The reverse of toDate for a zoned time. The cast to time_t drops fractions of a second.
        if (!icaltime_is_date(like) && like.zone != nullptr)
            return icaltime_from_timet_with_zone(static_cast<time_t>(date.unixSeconds()), 0, like.zone);
        const auto c = m_calendar.components(date);
        // Starting from a copy of `like` keeps its all-day flag, so the result is the same kind of
        // value as the series start.
        icaltimetype out = like;
        out.year = c.year;
        out.month = c.month;
        out.day = c.day;
        if (!like.is_date) {
            out.hour = c.hour;
            out.minute = c.minute;
            out.second = c.second;
        }
        return out;
    }

    Date end(const Occurrence &occurrence, Date start) const {
        // All-day lengths go through the calendar and not through 86400-second steps, since a
        // local day lasts 23 or 25 hours when the clocks change.
        return occurrence.isAllDay ? m_calendar.addingDays(start, occurrence.days)
                                   : start.adding(occurrence.seconds);
    }

    // The property's time with the zone its TZID names (the file's VTIMEZONE first, then the
    // system's zones), looked up once per file and name. An unknown TZID reads as floating.
    icaltimetype zoned(icaltimetype time, icalproperty *property) const {
        // A time that already has a zone, such as a UTC one, is left alone, and an all-day value
        // has no use for one.
        if (time.zone != nullptr || icaltime_is_date(time)) return time;
        icalparameter *tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
        const char *name = tzid ? icalparameter_get_tzid(tzid) : nullptr;
        if (!name) return time;
        // The null entry goes in before the lookup, so a name that resolves nowhere is remembered
        // as well and not searched again for each property.
        auto [found, added] = m_zones.try_emplace(name, nullptr);
        if (added) {
            found->second = m_vcalendar ? icalcomponent_get_timezone(m_vcalendar, name) : nullptr;
            if (!found->second) found->second = icaltimezone_get_builtin_timezone(name);
            if (!found->second) found->second = icaltimezone_get_builtin_timezone_from_tzid(name);
        }
        time.zone = found->second;
        return time;
    }

    // Reads start, length, title and attendees of one event; nullopt when the start is missing or
    // null. DURATION is consulted only when there is no DTEND property at all. The end is stored
    // as a length, so that a series can apply it to any instance.
    std::optional<Occurrence> occurrence(icalcomponent *event) const {
        Occurrence out;
        icalproperty *dtstart = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
        if (!dtstart) return std::nullopt;
        out.dtstart = zoned(icalproperty_get_dtstart(dtstart), dtstart);
        if (icaltime_is_null_time(out.dtstart)) return std::nullopt;
        out.start = toDate(out.dtstart);
        out.isAllDay = icaltime_is_date(out.dtstart) != 0;
        if (const char *summary = icalcomponent_get_summary(event)) out.title = summary;
        std::optional<Date> end;
        if (icalproperty *dtend = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
            const icaltimetype time = zoned(icalproperty_get_dtend(dtend), dtend);
            if (!icaltime_is_null_time(time)) end = toDate(time);
        } else if (icalproperty *duration = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
            const int seconds = icaldurationtype_as_int(icalproperty_get_duration(duration));
            // Whole days only, and at least one: a 36-hour duration is 129600 / 86400 = 1 day, and
            // a one-hour duration gives 0, raised to 1.
            end = out.isAllDay ? m_calendar.addingDays(out.start, std::max(1, seconds / 86400))
                               : out.start.adding(seconds);
        }
        // DTEND is exclusive: from 1 May to 4 May gives 3 days. An end equal to the start gives 0,
        // raised to 1.
        if (out.isAllDay && end)
            out.days = std::max<int>(1, static_cast<int>(m_calendar.daysBetween(out.start, *end)));
        else if (end)
            out.seconds = std::max(0.0, end->since(out.start));
        // First/next calls move a cursor kept inside the component, so the loop body must not
        // start another property walk on the same event.
        for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); p;
             p = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY))
            out.attendees.push_back(attendee(p));
        return out;
    }

    // Collects the instants of all properties of one kind, leaving out null times. The order is
    // that of the file, not of time.
    std::vector<Date> dates(icalcomponent *event, icalproperty_kind kind) const {
        std::vector<Date> out;
        for (icalproperty *p = icalcomponent_get_first_property(event, kind); p;
             p = icalcomponent_get_next_property(event, kind)) {
            const icaltimetype time = zoned(timeOf(p, kind), p);
            if (!icaltime_is_null_time(time)) out.push_back(toDate(time));
        }
        return out;
    }

  private:
    static icaltimetype timeOf(icalproperty *property, icalproperty_kind kind) {
        switch (kind) {
        case ICAL_EXDATE_PROPERTY:
            return icalproperty_get_exdate(property);
        case ICAL_RECURRENCEID_PROPERTY:
            return icalproperty_get_recurrenceid(property);
        case ICAL_RDATE_PROPERTY: {
            // An RDATE holds either a time or a period. For a period only its start is used; the
            // instance then gets the length of the series.
            const icaldatetimeperiodtype value = icalproperty_get_rdate(property);
            return icaltime_is_null_time(value.time) ? value.period.start : value.time;
        }
        default:
            return icaltime_null_time();
        }
    }

    const brevane::Calendar &m_calendar;
    icalcomponent *m_vcalendar;
    mutable std::map<std::string, icaltimezone *, std::less<>> m_zones; // by TZID; null: unknown
};

// Start and end come separately from the occurrence, because a series passes its first occurrence
// for every instance along with that instance's own times.
void append(std::vector<KivCalendarBackend::Event> &out, const Occurrence &occurrence, Date start, Date end,
            const std::string &calendarID) {
    out.push_back({occurrence.title, start, end, occurrence.isAllDay, occurrence.attendees, calendarID});
}

using Log = IcsCalendarBackend::Log;
using ParsedPointer = std::shared_ptr<const ParsedFile>;

// Listing a directory needs read permission and reaching the files in it needs search permission,
// so both are asked for. A path that cannot be examined counts as not accessible.
bool accessible(const fs::path &folder) {
    std::error_code error;
    return fs::is_directory(folder, error) && ::access(folder.c_str(), R_OK | X_OK) == 0;
}

// Parses one file. Null when it cannot be read at all (not kept: a later read tries again);
// an unusable file when its content is rejected (kept until the file changes).
ParsedPointer parse(const fs::path &file, const brevane::Calendar &local, const Log &log) {
    const auto note = [&](const std::string &why) {
        if (log) log("calendar_file_skipped", file.filename().string() + ": " + why);
    };
    std::error_code error;
    // Size and time are taken before the content. If the file is rewritten meanwhile, the stored
    // values are the older ones, and the next read sees a difference and parses again.
    const auto size = fs::file_size(file, error);
    const auto modified = error ? fs::file_time_type{} : fs::last_write_time(file, error);
    if (error) {
        note("unreadable");
        return nullptr;
    }
    auto parsedFile = std::make_shared<ParsedFile>();
    parsedFile->size = size;
    parsedFile->modified = modified;
    // Tested before the buffer is allocated. A file of exactly the maximum size is still read.
    if (size > IcsCalendarBackend::kMaximumFileBytes) {
        note("larger than 16 MB");
        return parsedFile;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::ifstream in(file, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Covers a file that could not be opened and one that shrank after its size was taken, which
    // yields fewer bytes than expected. Null makes the next read try again.
    if (!in || in.gcount() != static_cast<std::streamsize>(bytes.size())) {
        note("unreadable");
        return nullptr;
    }
    parsedFile->root.reset(icalparser_parse_string(bytes.c_str()));
    icalcomponent *root = parsedFile->root.get();
    if (!root) {
        note("not an iCalendar file");
        return parsedFile;
    }
    // The parser may return a wrapper around several top-level components; then the first
    // VCALENDAR inside it is taken.
    icalcomponent *calendar = icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT
                                  ? root
                                  : icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
    if (!calendar) {
        note("no calendar in the file");
        parsedFile->root.reset();
        return parsedFile;
    }
    parsedFile->usable = true;
    for (icalproperty *p = icalcomponent_get_first_property(calendar, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(calendar, ICAL_ANY_PROPERTY)) {
        const std::string name = propertyName(p);
        if (name == "REFRESH-INTERVAL" || name == "X-PUBLISHED-TTL") parsedFile->published = true;
        // The first calendar name in the file wins; later ones are ignored.
        if (name == "X-WR-CALNAME" && !parsedFile->calendarName)
            if (const char *value = icalproperty_get_value_as_string(p)) parsedFile->calendarName = value;
    }

    const Reader reader(local, calendar);
    std::vector<std::pair<std::string, Date>> overridden; // (uid, recurrence id)
    std::size_t skipped = 0;
    for (icalcomponent *event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        auto occurrence = reader.occurrence(event);
        if (!occurrence) {
            ++skipped;
            continue;
        }
        const char *uidText = icalcomponent_get_uid(event);
        const std::string uid = uidText ? uidText : "";
        // An event with a RECURRENCE-ID replaces one instance of a series. It is kept as a single
        // event with its own times, and the instance it replaces is noted for exclusion further
        // down.
        if (icalproperty *rid = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) {
            const icaltimetype original = reader.zoned(icalproperty_get_recurrenceid(rid), rid);
            if (!icaltime_is_null_time(original)) overridden.emplace_back(uid, reader.toDate(original));
            parsedFile->singles.push_back(std::move(*occurrence));
            continue;
        }
        // The members are filled in declaration order: first occurrence, rules, extra dates,
        // exclusions, uid. The occurrence is moved from here on, so later steps read
        // `series.first`.
        Series series{std::move(*occurrence), {}, reader.dates(event, ICAL_RDATE_PROPERTY), {}, uid};
        for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype rule = icalproperty_get_rrule(p);
            if (rule.freq == ICAL_NO_RECURRENCE) continue;
            // A rule the iterator rejects is noted here, so expanding never has to.
            const std::unique_ptr<icalrecur_iterator, IteratorDeleter> probe(
                icalrecur_iterator_new(rule, series.first.dtstart));
            if (probe)
                series.rules.push_back(rule);
            else if (log)
                log("calendar_rule_skipped", file.filename().string());
        }
        // Also reached when all rules were rejected, so the event still shows once at its own
        // start.
        if (series.rules.empty() && series.extraDates.empty()) {
            parsedFile->singles.push_back(std::move(series.first));
            continue;
        }
        // Exclusions match by exact seconds, so an EXDATE takes effect when it names the same
        // instant as the instance's start.
        for (const Date excluded : reader.dates(event, ICAL_EXDATE_PROPERTY))
            series.excluded.insert(excluded.seconds);
        parsedFile->series.push_back(std::move(series));
    }
    // Done after the loop, because an override may stand before its series in the file. Example: a
    // weekly 10:00 series with an override for 8 May moved to 11:00 gets 8 May 10:00 excluded, and
    // the 11:00 event appears from `singles`. An override without a series simply stays a single
    // event.
    for (const auto &[uid, original] : overridden)
        for (auto &series : parsedFile->series)
            if (series.uid == uid) series.excluded.insert(original.seconds);
    if (skipped > 0) note(std::to_string(skipped) + " events without a readable start");
    return parsedFile;
}

// One calendar: a file, or a sub-folder of files, with what each file held when read.
struct Source {
    // The entry's name in the picked folder; queries select calendars by it.
    std::string id;
    std::vector<std::pair<fs::path, ParsedPointer>> files; // a null file could not be read
    // Parsed files compare by pointer, not by content: equal means the same parse was carried over
    // from the previous read.
    bool operator==(const Source &) const = default;
};

// The result of one read. readFolder fills the open members and then hands it out as a pointer to
// const; after that nothing changes it, and it keeps its parsed files alive through their shared
// pointers.
class IcsSnapshot final : public KivCalendarBackend::Snapshot {
  public:
    std::vector<KivCalendarBackend::CalendarInfo> calendarList;
    std::vector<Source> sources; // in the order of calendarList
    std::vector<fs::path> watched;
    brevane::Calendar local; // floating and all-day times are local wall times

    const std::vector<KivCalendarBackend::CalendarInfo> &calendars() const override { return calendarList; }
    std::vector<fs::path> watchedPaths() const override { return watched; }
    std::vector<KivCalendarBackend::Event> events(Date from, Date to,
                                                  const std::vector<std::string> &calendarIDs) const override;

    bool sameAs(const IcsSnapshot &other) const {
        return calendarList == other.calendarList && sources == other.sources && watched == other.watched;
    }
};

std::vector<KivCalendarBackend::Event>
IcsSnapshot::events(Date from, Date to, const std::vector<std::string> &calendarIDs) const {
    std::vector<KivCalendarBackend::Event> out;
    // An empty or reversed range gives no events.
    if (!(from < to)) return out;
    // No component is needed here, as the stored starts had their zones resolved when parsed.
    const Reader reader(local);
    // The range includes `from` and excludes `to`. For 10:00 to 12:00, an event from 9:00 to 10:00
    // is out, one from 12:00 is out, and one of zero length at 10:00 is in thanks to the second
    // test.
    const auto overlaps = [&](Date start, Date end) { return start < to && (end > from || start >= from); };
    for (const auto &source : sources) {
        // Results come calendar by calendar and file by file, not sorted by start.
        if (std::find(calendarIDs.begin(), calendarIDs.end(), source.id) == calendarIDs.end()) continue;
        for (const auto &[file, parsedFile] : source.files) {
            if (!parsedFile || !parsedFile->usable) continue;
            for (const auto &single : parsedFile->singles) {
                const Date end = reader.end(single, single.start);
                if (overlaps(single.start, end)) append(out, single, single.start, end, source.id);
            }
            for (const auto &series : parsedFile->series) {
                // Counts the instances added for this series over all its rules and extra dates
                // together, so the cap applies to the event and not to each rule.
                std::size_t found = 0;
                std::set<double> seen;
                const bool deduplicate = series.rules.size() + series.extraDates.size() > 1;
                // Adds the instance at `start` unless it is out of range, excluded or already
                // taken. Rejected starts do not count towards the cap.
                const auto take = [&](Date start) {
                    const Date end = reader.end(series.first, start);
                    if (!overlaps(start, end) || series.excluded.contains(start.seconds)) return;
                    // Rules and extra dates may name the same instance; one rule never does twice.
                    if (deduplicate && !seen.insert(start.seconds).second) return;
                    append(out, series.first, start, end, source.id);
                    ++found;
                };
                // The longest an instance can last: starts this far before `from` may still overlap.
                const double reach =
                    series.first.isAllDay ? (series.first.days + 1) * 86400.0 : series.first.seconds;
                for (const auto &rule : series.rules) {
                    std::unique_ptr<icalrecur_iterator, IteratorDeleter> iterator(
                        icalrecur_iterator_new(rule, series.first.dtstart));
                    if (!iterator) continue; // checked when parsed
                    // Begins early enough to catch instances still running at `from`. A 3-day
                    // event reaches back (3 + 1) * 86400 = 345600 seconds; the extra day makes up
                    // for local days longer than 24 hours.
                    const Date jump = from.adding(-reach);
                    // A rule with COUNT has to be walked from its first instance, since jumping
                    // ahead would lose track of how many are used up. Other rules skip straight to
                    // the range, in the wall time of the series' zone.
                    if (rule.count == 0 && jump > series.first.start)
                        icalrecur_iterator_set_start(iterator.get(),
                                                     reader.wallAt(jump, series.first.dtstart));
                    // The step limit is separate from the instance limit because steps before the
                    // range add nothing: a COUNT rule that began years ago may pass many instances
                    // before the first one that overlaps.
                    for (std::size_t step = 0; step < IcsCalendarBackend::kMaximumSteps &&
                                               found < IcsCalendarBackend::kMaximumInstances;
                         ++step) {
                        icaltimetype next = icalrecur_iterator_next(iterator.get());
                        if (icaltime_is_null_time(next)) break;
                        // Puts the series' zone back on the time; with no zone toDate would read
                        // it as local wall time.
                        next.zone = series.first.dtstart.zone;
                        const Date start = reader.toDate(next);
                        // A rule yields its instances in rising order, so the first one at or past
                        // `to` ends it.
                        if (start >= to) break;
                        take(start);
                    }
                }
                // Extra dates are in file order, so one past the range does not end the loop.
                for (const Date extra : series.extraDates)
                    if (found < IcsCalendarBackend::kMaximumInstances) take(extra);
                // With RDATE alone there is no rule to produce the event's own start, so it is
                // added here.
                if (series.rules.empty() && found < IcsCalendarBackend::kMaximumInstances)
                    take(series.first.start);
            }
        }
    }
    return out;
}

// The files of a sub-folder calendar, or the file itself; sorted.
std::vector<fs::path> calendarFiles(const fs::directory_entry &entry) {
    // The extension is compared with its case, so "a.ICS" is not taken.
    const auto isIcs = [](const fs::directory_entry &candidate) {
        std::error_code error;
        return candidate.is_regular_file(error) && candidate.path().extension() == ".ics";
    };
    std::vector<fs::path> files;
    std::error_code error;
    if (isIcs(entry)) {
        files.push_back(entry.path());
    } else if (entry.is_directory(error)) {
        // Looks at direct children only. A listing error ends the walk with the files found so
        // far.
        for (fs::directory_iterator it(entry.path(), error), end; !error && it != end; it.increment(error))
            if (isIcs(*it)) files.push_back(it->path());
        // Directory order is unspecified; sorting makes two reads of the same files comparable and
        // settles which file names the calendar.
        std::sort(files.begin(), files.end());
    }
    return files;
}

// The whole read, on a worker: lists the folder, parses what changed since `previous`.
std::shared_ptr<const KivCalendarBackend::Snapshot>
readFolder(const std::optional<fs::path> &folder,
           const std::shared_ptr<const KivCalendarBackend::Snapshot> &previous, const Log &log,
           const std::stop_token &stop) {
    // Null when there is no previous snapshot or it is of another type; then everything is parsed
    // afresh.
    const auto *before = dynamic_cast<const IcsSnapshot *>(previous.get());
    std::map<fs::path, ParsedPointer> kept;
    if (before)
        for (const auto &source : before->sources)
            for (const auto &[file, parsedFile] : source.files)
                if (parsedFile) kept.emplace(file, parsedFile);

    auto snapshot = std::make_shared<IcsSnapshot>();
    // Without a usable folder the result is an empty snapshot, not null, which is kept for a
    // cancelled read.
    if (folder && accessible(*folder)) {
        std::vector<fs::directory_entry> entries;
        std::error_code error;
        for (fs::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error))
            if (it->path().filename().string().front() != '.') entries.push_back(*it);
        std::sort(entries.begin(), entries.end(),
                  [](const auto &a, const auto &b) { return a.path() < b.path(); });
        snapshot->watched.push_back(*folder);
        for (const auto &entry : entries) {
            // Entries without .ics files are watched as well, for example an empty sub-folder that
            // may gain some later.
            snapshot->watched.push_back(entry.path());
            const auto files = calendarFiles(entry);
            if (files.empty()) continue;
            const std::string name = entry.path().filename().string();
            // A file entry lists just itself, while a sub-folder lists paths below it. So
            // "work.ics" gets the id "work.ics" and the title "work", and a sub-folder uses its
            // name for both.
            const bool isFile = files.front() == entry.path();
            KivCalendarBackend::CalendarInfo info{
                name, isFile ? entry.path().stem().string() : name, std::string("This computer"),
                ::access(entry.path().c_str(), W_OK) == 0, KivCalendarBackend::kLocalType};
            Source source{name, {}};
            bool named = false;
            for (const auto &file : files) {
                // Asked before each file, as parsing is the long part; a stopped read gives up its
                // partial result.
                if (stop.stop_requested()) return nullptr;
                std::error_code statError;
                const auto size = fs::file_size(file, statError);
                const auto modified = statError ? fs::file_time_type{} : fs::last_write_time(file, statError);
                const auto found = kept.find(file);
                // Reusing the pointer saves the parse and also lets sameAs find the source
                // unchanged.
                ParsedPointer parsedFile = !statError && found != kept.end() && found->second->size == size &&
                                                   found->second->modified == modified
                                               ? found->second
                                               : parse(file, snapshot->local, log);
                if (parsedFile && parsedFile->usable) {
                    // In a sub-folder the first file, in sorted order, that carries a name sets
                    // the title.
                    if (parsedFile->calendarName && !named) {
                        info.title = *parsedFile->calendarName;
                        named = true;
                    }
                    // One published file is enough to mark the whole calendar as a subscription.
                    if (parsedFile->published) info.type = KivCalendarBackend::kSubscriptionType;
                }
                source.files.emplace_back(file, std::move(parsedFile));
            }
            // Both lists grow together, which keeps their indexes matching.
            snapshot->calendarList.push_back(std::move(info));
            snapshot->sources.push_back(std::move(source));
        }
    }
    // An unchanged folder returns the very same snapshot object, and the new one is dropped.
    if (before && before->sameAs(*snapshot)) return previous;
    return snapshot;
}

} // namespace

IcsCalendarBackend::IcsCalendarBackend(UserDefaults &defaults, Log log)
    : m_defaults(defaults), m_log(std::move(log)) {}

// No picked folder means the user has not chosen yet; a picked one that is gone or unreadable
// counts as denied. Checked anew on each call.
int IcsCalendarBackend::authorizationStatus() const {
    const auto picked = folder();
    if (!picked) return kNotDetermined;
    return accessible(*picked) ? kFullAccess : kDenied;
}

std::optional<fs::path> IcsCalendarBackend::folder() const {
    const auto stored = m_defaults.string(kFolderKey);
    // An empty stored path counts as no folder.
    if (!stored || stored->empty()) return std::nullopt;
    return fs::path(*stored);
}

// Clearing the folder removes the key, which brings the status back to kNotDetermined.
void IcsCalendarBackend::setFolder(const std::optional<fs::path> &picked) {
    if (picked)
        m_defaults.setString(kFolderKey, picked->string());
    else
        m_defaults.remove(kFolderKey);
}

KivCalendarBackend::Read IcsCalendarBackend::reader(std::shared_ptr<const Snapshot> previous) const {
    // Folder, previous snapshot and log are captured now, so the read uses neither this object nor
    // the defaults on its worker. A later setFolder affects only readers made after it.
    return [folder = folder(), previous = std::move(previous), log = m_log](std::stop_token stop) {
        return readFolder(folder, previous, log, stop);
    };
}

} // namespace lumora
