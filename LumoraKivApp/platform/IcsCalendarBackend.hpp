#pragma once
// The calendar database over iCalendar files in a folder the user picked: each .ics file, and
// each sub-folder of .ics files (the layout sync tools write), is one calendar, identified by
// its path relative to the folder. Recurring events are expanded only inside the asked range,
// with a cap on instances and iterator steps per event. A read keeps the parsed files of the
// previous read whose path, size and modification time are unchanged. A file that is too
// large, unreadable or rejected by the parser is skipped and noted through `log`.
#include "LumoraKivApp/platform/KivCalendarBackend.hpp"
#include "LumoraKivApp/platform/UserDefaults.hpp"

#include <cstdint>
#include <functional>

namespace lumora {

class IcsCalendarBackend : public KivCalendarBackend {
  public:
    static constexpr std::string_view kFolderKey = "lumoraKivCalendarFolder.v1";
    static constexpr std::uintmax_t kMaximumFileBytes = std::uintmax_t{16} * 1024 * 1024;
    static constexpr std::size_t kMaximumInstances = 1000; // per event and query
    static constexpr std::size_t kMaximumSteps = 50000;    // iterator steps per event and query

    using Log = std::function<void(const std::string &kind, const std::string &detail)>;

    // `defaults` keeps the picked folder and must outlive this. `log` may be empty; reads call
    // it on their worker, so it must be safe to call from any thread.
    IcsCalendarBackend(UserDefaults &defaults, Log log);
    IcsCalendarBackend(const IcsCalendarBackend &) = delete;
    IcsCalendarBackend &operator=(const IcsCalendarBackend &) = delete;

    int authorizationStatus() const override;
    std::optional<std::filesystem::path> folder() const override;
    void setFolder(const std::optional<std::filesystem::path> &folder) override;
    Read reader(std::shared_ptr<const Snapshot> previous) const override;

  private:
    UserDefaults &m_defaults;
    Log m_log;
};

} // namespace lumora
