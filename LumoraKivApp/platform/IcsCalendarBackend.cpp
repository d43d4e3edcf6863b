#include "LumoraKivApp/platform/IcsCalendarBackend.hpp"

#include <algorithm>
#include <fstream>
#include <libical/ical.h>
#include <set>
#include <system_error>
#include <unistd.h>

namespace lumora {

namespace fs = std::filesystem;
using brevane::Date;

namespace {

struct ComponentDeleter {
    void operator()(icalcomponent *component) const { icalcomponent_free(component); }
};
struct IteratorDeleter {
    void operator()(icalrecur_iterator *iterator) const { icalrecur_iterator_free(iterator); }
};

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
    const bool hasScheme =
        colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(out.url[0])) &&
        std::all_of(out.url.begin(), out.url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        });
    if (hasScheme) {
        for (std::size_t i = 0; i < colon; ++i)
            out.url[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out.url[i])));
        out.scheme = out.url.substr(0, colon);
    }
    if (icalparameter *cn = icalproperty_get_first_parameter(property, ICAL_CN_PARAMETER))
        if (const char *name = icalparameter_get_cn(cn)) out.name = name;
    return out;
}

} // namespace

// One event as read from its component: the first occurrence, or an override of one.
struct Occurrence {
    std::optional<std::string> title;
    icaltimetype dtstart{};
    Date start;
    double seconds = 0; // timed events: length
    int days = 1;       // all-day events: length in days
    bool isAllDay = false;
    std::vector<KivCalendarBackend::Attendee> attendees;
};

// A recurring event: its rules and the instances it leaves out.
struct Series {
    Occurrence first;
    std::vector<icalrecurrencetype> rules; // point into the file's component tree
    std::vector<Date> extraDates;          // RDATE
    std::set<double> excluded;             // EXDATE and overridden instances, as Date seconds
    std::string uid;
};

struct IcsCalendarBackend::ParsedFile {
    std::uintmax_t size = 0;
    fs::file_time_type modified;
    std::optional<std::string> calendarName; // X-WR-CALNAME
    bool published = false;                  // REFRESH-INTERVAL or X-PUBLISHED-TTL
    std::vector<Occurrence> singles;
    std::vector<Series> series;
    std::unique_ptr<icalcomponent, ComponentDeleter> root; // keeps the rules' storage alive
};

namespace {

class Reader {
  public:
    // `vcalendar` resolves the zones of the file being read; none when only converting.
    explicit Reader(const brevane::Calendar &calendar, icalcomponent *vcalendar = nullptr)
        : m_calendar(calendar), m_vcalendar(vcalendar) {}

    // Floating and all-day values are the local wall clock; others carry their zone.
    Date toDate(icaltimetype time) const {
        if (icaltime_is_date(time) || time.zone == nullptr)
            return m_calendar.date(time.year, time.month, time.day, time.is_date ? 0 : time.hour,
                                   time.is_date ? 0 : time.minute, time.is_date ? 0 : time.second);
        return Date::fromUnixSeconds(static_cast<double>(icaltime_as_timet_with_zone(time, time.zone)));
    }

    // The wall time of `date` in the frame of `like` (its zone, or the local clock).
    icaltimetype wallAt(Date date, icaltimetype like) const {
        if (!icaltime_is_date(like) && like.zone != nullptr)
            return icaltime_from_timet_with_zone(static_cast<time_t>(date.unixSeconds()), 0, like.zone);
        const auto c = m_calendar.components(date);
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
        return occurrence.isAllDay ? m_calendar.addingDays(start, occurrence.days)
                                   : start.adding(occurrence.seconds);
    }

    // The property's time with the zone its TZID names (the file's VTIMEZONE first, then the
    // system's zones), looked up once per file and name. An unknown TZID reads as floating.
    icaltimetype zoned(icaltimetype time, icalproperty *property) const {
        if (time.zone != nullptr || icaltime_is_date(time)) return time;
        icalparameter *tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
        const char *name = tzid ? icalparameter_get_tzid(tzid) : nullptr;
        if (!name) return time;
        auto [found, added] = m_zones.try_emplace(name, nullptr);
        if (added) {
            found->second = m_vcalendar ? icalcomponent_get_timezone(m_vcalendar, name) : nullptr;
            if (!found->second) found->second = icaltimezone_get_builtin_timezone(name);
            if (!found->second) found->second = icaltimezone_get_builtin_timezone_from_tzid(name);
        }
        time.zone = found->second;
        return time;
    }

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
            end = out.isAllDay ? m_calendar.addingDays(out.start, std::max(1, seconds / 86400))
                               : out.start.adding(seconds);
        }
        if (out.isAllDay && end)
            out.days = std::max<int>(1, static_cast<int>(m_calendar.daysBetween(out.start, *end)));
        else if (end)
            out.seconds = std::max(0.0, end->since(out.start));
        for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); p;
             p = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY))
            out.attendees.push_back(attendee(p));
        return out;
    }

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

void append(std::vector<KivCalendarBackend::Event> &out, const Occurrence &occurrence, Date start, Date end,
            const std::string &calendarID) {
    out.push_back({occurrence.title, start, end, occurrence.isAllDay, occurrence.attendees, calendarID});
}

} // namespace

IcsCalendarBackend::IcsCalendarBackend(UserDefaults &defaults, Log log)
    : m_defaults(defaults), m_log(std::move(log)) {}

IcsCalendarBackend::~IcsCalendarBackend() = default;

int IcsCalendarBackend::authorizationStatus() const {
    const auto picked = folder();
    if (!picked) return kNotDetermined;
    std::error_code error;
    if (!fs::is_directory(*picked, error)) return kDenied;
    return ::access(picked->c_str(), R_OK | X_OK) == 0 ? kFullAccess : kDenied;
}

std::optional<fs::path> IcsCalendarBackend::folder() const {
    const auto stored = m_defaults.string(kFolderKey);
    if (!stored || stored->empty()) return std::nullopt;
    return fs::path(*stored);
}

void IcsCalendarBackend::setFolder(const std::optional<fs::path> &picked) {
    if (picked)
        m_defaults.setString(kFolderKey, picked->string());
    else
        m_defaults.remove(kFolderKey);
    m_cache.clear();
}

std::vector<IcsCalendarBackend::Source> IcsCalendarBackend::sources() const {
    std::vector<Source> out;
    const auto root = folder();
    if (!root || authorizationStatus() != kFullAccess) return out;
    const auto isIcs = [](const fs::directory_entry &entry) {
        std::error_code error;
        return entry.is_regular_file(error) && entry.path().extension() == ".ics";
    };
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(*root, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().front() != '.') entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const auto &a, const auto &b) { return a.path() < b.path(); });
    for (const auto &entry : entries) {
        const std::string name = entry.path().filename().string();
        if (isIcs(entry)) {
            out.push_back({name, entry.path().stem().string(), entry.path(), {entry.path()}});
        } else if (entry.is_directory(error)) {
            Source source{name, name, entry.path(), {}};
            for (fs::directory_iterator it(entry.path(), error), end; !error && it != end;
                 it.increment(error))
                if (isIcs(*it)) source.files.push_back(it->path());
            std::sort(source.files.begin(), source.files.end());
            if (!source.files.empty()) out.push_back(std::move(source));
        }
    }
    return out;
}

const IcsCalendarBackend::ParsedFile *IcsCalendarBackend::parsed(const fs::path &file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    const auto modified = error ? fs::file_time_type{} : fs::last_write_time(file, error);
    const auto note = [&](const std::string &why) {
        if (m_log) m_log("calendar_file_skipped", file.filename().string() + ": " + why);
    };
    auto &slot = m_cache[file];
    if (slot && !error && slot->size == size && slot->modified == modified) return slot.get();
    slot.reset();
    if (error) {
        note("unreadable");
        return nullptr;
    }
    if (size > kMaximumFileBytes) {
        note("larger than 16 MB");
        return nullptr;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::ifstream in(file, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!in || in.gcount() != static_cast<std::streamsize>(bytes.size())) {
        note("unreadable");
        return nullptr;
    }
    auto parsedFile = std::make_unique<ParsedFile>();
    parsedFile->size = size;
    parsedFile->modified = modified;
    parsedFile->root.reset(icalparser_parse_string(bytes.c_str()));
    icalcomponent *root = parsedFile->root.get();
    if (!root) {
        note("not an iCalendar file");
        return nullptr;
    }
    icalcomponent *calendar = icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT
                                  ? root
                                  : icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
    if (!calendar) {
        note("no calendar in the file");
        return nullptr;
    }
    for (icalproperty *p = icalcomponent_get_first_property(calendar, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(calendar, ICAL_ANY_PROPERTY)) {
        const std::string name = propertyName(p);
        if (name == "REFRESH-INTERVAL" || name == "X-PUBLISHED-TTL") parsedFile->published = true;
        if (name == "X-WR-CALNAME" && !parsedFile->calendarName)
            if (const char *value = icalproperty_get_value_as_string(p)) parsedFile->calendarName = value;
    }

    const Reader reader(m_calendar, calendar);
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
        if (icalproperty *rid = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) {
            const icaltimetype original = reader.zoned(icalproperty_get_recurrenceid(rid), rid);
            if (!icaltime_is_null_time(original)) overridden.emplace_back(uid, reader.toDate(original));
            parsedFile->singles.push_back(std::move(*occurrence));
            continue;
        }
        Series series{std::move(*occurrence), {}, reader.dates(event, ICAL_RDATE_PROPERTY), {}, uid};
        for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype rule = icalproperty_get_rrule(p);
            if (rule.freq != ICAL_NO_RECURRENCE) series.rules.push_back(rule);
        }
        if (series.rules.empty() && series.extraDates.empty()) {
            parsedFile->singles.push_back(std::move(series.first));
            continue;
        }
        for (const Date excluded : reader.dates(event, ICAL_EXDATE_PROPERTY))
            series.excluded.insert(excluded.seconds);
        parsedFile->series.push_back(std::move(series));
    }
    for (const auto &[uid, original] : overridden)
        for (auto &series : parsedFile->series)
            if (series.uid == uid) series.excluded.insert(original.seconds);
    if (skipped > 0) note(std::to_string(skipped) + " events without a readable start");
    slot = std::move(parsedFile);
    return slot.get();
}

std::vector<KivCalendarBackend::CalendarInfo> IcsCalendarBackend::calendars() {
    std::vector<CalendarInfo> out;
    for (const auto &source : sources()) {
        CalendarInfo info{source.id, source.name, std::string("This Mac"),
                          ::access(source.path.c_str(), W_OK) == 0, kLocalType};
        bool named = false;
        for (const auto &file : source.files) {
            const ParsedFile *parsedFile = parsed(file);
            if (!parsedFile) continue;
            if (parsedFile->calendarName && !named) {
                info.title = *parsedFile->calendarName;
                named = true;
            }
            if (parsedFile->published) info.type = kSubscriptionType;
        }
        out.push_back(std::move(info));
    }
    return out;
}

std::vector<KivCalendarBackend::Event>
IcsCalendarBackend::events(Date from, Date to, const std::vector<std::string> &calendarIDs) {
    std::vector<Event> out;
    if (!(from < to)) return out;
    const Reader reader(m_calendar);
    const auto overlaps = [&](Date start, Date end) { return start < to && (end > from || start >= from); };
    for (const auto &source : sources()) {
        if (std::find(calendarIDs.begin(), calendarIDs.end(), source.id) == calendarIDs.end()) continue;
        for (const auto &file : source.files) {
            const ParsedFile *parsedFile = parsed(file);
            if (!parsedFile) continue;
            for (const auto &single : parsedFile->singles) {
                const Date end = reader.end(single, single.start);
                if (overlaps(single.start, end)) append(out, single, single.start, end, source.id);
            }
            for (const auto &series : parsedFile->series) {
                std::size_t found = 0;
                std::set<double> seen;
                const bool deduplicate = series.rules.size() + series.extraDates.size() > 1;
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
                    if (!iterator) {
                        if (m_log) m_log("calendar_rule_skipped", file.filename().string());
                        continue;
                    }
                    const Date jump = from.adding(-reach);
                    if (rule.count == 0 && jump > series.first.start)
                        icalrecur_iterator_set_start(iterator.get(),
                                                     reader.wallAt(jump, series.first.dtstart));
                    for (std::size_t step = 0; step < kMaximumSteps && found < kMaximumInstances; ++step) {
                        icaltimetype next = icalrecur_iterator_next(iterator.get());
                        if (icaltime_is_null_time(next)) break;
                        next.zone = series.first.dtstart.zone;
                        const Date start = reader.toDate(next);
                        if (start >= to) break;
                        take(start);
                    }
                }
                for (const Date extra : series.extraDates)
                    if (found < kMaximumInstances) take(extra);
                if (series.rules.empty() && found < kMaximumInstances) take(series.first.start);
            }
        }
    }
    return out;
}

} // namespace lumora
