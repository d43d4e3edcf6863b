#pragma once
// The usage-event log: one JSON object per line, file mode 0600. Kept open; reopen() starts a
// new file at the same path after the old one was moved aside (log rotation, on SIGHUP).
// Thread-safe.
#include <filesystem>
#include <mutex>
#include <string_view>

namespace lumora::relay {

class EventLog {
  public:
    // Creates the folder and the file when missing; throws RelayConfigError when the file
    // cannot be written.
    explicit EventLog(std::filesystem::path path);
    ~EventLog();
    EventLog(const EventLog &) = delete;
    EventLog &operator=(const EventLog &) = delete;

    // Appends the line in one write, so lines never interleave; false when it failed. A line the
    // disk took only part of is cut off again, so the next line is never glued to it.
    bool append(std::string_view line);
    // Opens the path anew; false (keeping the old file) when it cannot be opened.
    bool reopen();
    const std::filesystem::path &path() const { return m_path; }

  private:
    int open() const;

    const std::filesystem::path m_path;
    std::mutex m_mutex;
    int m_fd = -1;              // guarded by m_mutex
    bool m_endsMidLine = false; // guarded by m_mutex: a cut line could not be taken back
};

} // namespace lumora::relay
