#pragma once
// The calendar database the calendar store reads: its authorization, its event calendars and
// the events of some of them in a range. The application's implementation reads iCalendar
// files from a folder the user picks (IcsCalendarBackend); tests script their own. Only
// reads.
//
// Threads: the backend is used on the main thread. Reading the database (files, parsing) is a
// job the backend hands out there and a worker runs; the job holds copies of what it needs,
// never the backend. What a read finds is an immutable snapshot, so the main thread expands
// events from one snapshot while a worker reads the next.
#include "Brevane/foundation/Date.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace lumora {

class KivCalendarBackend {
  public:
    // Authorization values: 0 not determined, 1 restricted, 2 denied, 3 full access, 4 write only.
    static constexpr int kNotDetermined = 0;
    static constexpr int kDenied = 2;
    static constexpr int kFullAccess = 3;
    // Calendar types the store tells apart.
    static constexpr int kLocalType = 0;
    static constexpr int kSubscriptionType = 3;
    static constexpr int kBirthdayType = 4;

    struct CalendarInfo {
        std::string id;
        std::string title;
        std::optional<std::string> sourceTitle; // none: the calendar has no account
        bool allowsContentModifications = false;
        int type = kLocalType;
        bool operator==(const CalendarInfo &) const = default;
    };
    struct Attendee {
        std::string scheme; // of the URL, lower case ("mailto")
        std::string url;    // absolute, scheme in lower case
        std::optional<std::string> name;
        bool operator==(const Attendee &) const = default;
    };
    struct Event {
        std::optional<std::string> title;
        brevane::Date start;
        brevane::Date end;
        bool isAllDay = false;
        std::vector<Attendee> attendees;
        std::optional<std::string> calendarID; // none when the calendar is gone
    };

    // What one read of the database found. Its calls touch no file.
    class Snapshot {
      public:
        virtual ~Snapshot() = default;
        // Every event calendar, in the database's order.
        virtual const std::vector<CalendarInfo> &calendars() const = 0;
        // The events of those calendars that overlap [from, to), in no particular order.
        virtual std::vector<Event> events(brevane::Date from, brevane::Date to,
                                          const std::vector<std::string> &calendarIDs) const = 0;
        // Paths whose changes can make this snapshot out of date.
        virtual std::vector<std::filesystem::path> watchedPaths() const { return {}; }
    };
    // Runs on a worker; returns null only when asked to stop.
    using Read = std::function<std::shared_ptr<const Snapshot>(std::stop_token)>;

    virtual ~KivCalendarBackend() = default;

    virtual int authorizationStatus() const = 0;
    // The folder access was granted for; none before the user picked one.
    virtual std::optional<std::filesystem::path> folder() const = 0;
    // Grants access to a folder (kept for later launches); none forgets it.
    virtual void setFolder(const std::optional<std::filesystem::path> &folder) = 0;
    // A read of the database as it is now. `previous` (may be null) is what the last read found:
    // the read keeps its unchanged parts, and returns `previous` itself when nothing changed.
    virtual Read reader(std::shared_ptr<const Snapshot> previous) const = 0;
};

} // namespace lumora
