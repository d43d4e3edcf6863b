#pragma once
// The calendar database over iCalendar files in a folder the user picked: each .ics file, and
// each sub-folder of .ics files (the layout sync tools write), is one calendar, identified by
// its path relative to the folder. Recurring events are expanded only inside the asked range,
// with a cap on instances and iterator steps per event. Parsed files are cached by path, size
// and modification time. A file that is too large, unreadable or rejected by the parser is
// skipped and noted through `log`. Main thread only; owns its cache.
#include "LumoraKivApp/platform/KivCalendarBackend.hpp"
#include "LumoraKivApp/platform/UserDefaults.hpp"

#include "Brevane/foundation/Calendar.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace lumora {

class IcsCalendarBackend : public KivCalendarBackend {
  public:
    static constexpr std::string_view kFolderKey = "lumoraKivCalendarFolder.v1";
    static constexpr std::uintmax_t kMaximumFileBytes = std::uintmax_t{16} * 1024 * 1024;
    static constexpr std::size_t kMaximumInstances = 1000; // per event and query
    static constexpr std::size_t kMaximumSteps = 50000;    // iterator steps per event and query

    using Log = std::function<void(const std::string &kind, const std::string &detail)>;

    // `defaults` keeps the picked folder and must outlive this; `log` may be empty.
    IcsCalendarBackend(UserDefaults &defaults, Log log);
    ~IcsCalendarBackend() override;
    IcsCalendarBackend(const IcsCalendarBackend &) = delete;
    IcsCalendarBackend &operator=(const IcsCalendarBackend &) = delete;

    int authorizationStatus() const override;
    std::optional<std::filesystem::path> folder() const override;
    void setFolder(const std::optional<std::filesystem::path> &folder) override;
    std::vector<CalendarInfo> calendars() override;
    std::vector<Event> events(brevane::Date from, brevane::Date to,
                              const std::vector<std::string> &calendarIDs) override;

    struct ParsedFile; // one file's events, ready to expand

  private:
    struct Source {
        std::string id;
        std::string name;
        std::filesystem::path path;
        std::vector<std::filesystem::path> files;
    };
    std::vector<Source> sources() const;
    const ParsedFile *parsed(const std::filesystem::path &file);

    UserDefaults &m_defaults;
    Log m_log;
    brevane::Calendar m_calendar; // floating and all-day times are local wall times
    std::map<std::filesystem::path, std::unique_ptr<ParsedFile>> m_cache;
};

} // namespace lumora
