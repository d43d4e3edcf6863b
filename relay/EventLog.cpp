#include "relay/EventLog.hpp"

#include "relay/RelayConfig.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace lumora::relay {

EventLog::EventLog(std::filesystem::path path) : m_path(std::move(path)) {
    std::error_code ec;
    if (m_path.has_parent_path()) std::filesystem::create_directories(m_path.parent_path(), ec);
    m_fd = open();
    if (m_fd < 0)
        throw RelayConfigError("the event log " + m_path.string() +
                               " cannot be written: " + std::generic_category().message(errno));
}

EventLog::~EventLog() {
    if (m_fd >= 0) ::close(m_fd);
}

int EventLog::open() const { return ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600); }

bool EventLog::append(std::string_view line) {
    std::string record(line);
    record.push_back('\n');
    std::lock_guard lock(m_mutex);
    // A line cut by a full disk is taken back, so the log always ends on a whole line. Should
    // even that fail, the next event starts on a line of its own.
    if (m_endsMidLine) record.insert(record.begin(), '\n');
    struct stat before {};
    if (::fstat(m_fd, &before) != 0) return false;
    std::size_t done = 0;
    while (done < record.size()) {
        auto n = ::write(m_fd, record.data() + done, record.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (done > 0 && ::ftruncate(m_fd, before.st_size) != 0) m_endsMidLine = true;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    m_endsMidLine = false;
    return true;
}

bool EventLog::reopen() {
    int fd = open();
    if (fd < 0) return false;
    std::lock_guard lock(m_mutex);
    ::close(m_fd);
    m_fd = fd;
    m_endsMidLine = false; // a new file
    return true;
}

} // namespace lumora::relay
