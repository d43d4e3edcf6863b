/*
 * Appends activity lines to a file from one background thread, so callers do not wait for the disk
 * when they note something. Lines, switch changes and flushes all become jobs in one queue, which
 * run() takes in order. That order is what lets m_enabled and the file go without a lock of their
 * own: only jobs touch them. The mutex guards just the queue and the stop mark.
 */
#include "LumoraKivApp/relay/KivAgentLog.hpp"

#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <nlohmann/json.hpp>

namespace lumora {

namespace fs = std::filesystem;

KivAgentLog::KivAgentLog(const fs::path &supportFolder)
    : m_file(supportFolder / "agent-log.jsonl"), m_writer([this] { run(); }) {}

KivAgentLog::~KivAgentLog() {
    {
        // Set under the lock so the change cannot fall between the writer's test of its condition
        // and its going to sleep, where the wake-up would be lost.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_writer.join();
}

void KivAgentLog::submit(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void KivAgentLog::run() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
            // The stop mark alone does not end the loop; jobs still queued are run first.
            if (m_jobs.empty()) return; // stopping with nothing left
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs with the lock released, so callers can queue more while a line is being written.
        job();
    }
}

void KivAgentLog::note(std::string kind, std::string detail, std::optional<std::int64_t> ms,
                       std::optional<std::int64_t> bytes) {
    std::string at = brevane::dates::iso8601(brevane::Date::now());
    submit([this, at = std::move(at), kind = std::move(kind), detail = std::move(detail), ms, bytes] {
        if (!m_enabled) return;
        nlohmann::json line = {
            {"at", at}, {"kind", kind}, {"detail", brevane::text::prefix(detail, kDetailCharacters)}};
        if (ms) line["ms"] = *ms;
        if (bytes) line["bytes"] = *bytes;
        // Bytes that are not valid UTF-8 are replaced. By default dump() throws on them, and an
        // exception leaving the writer thread would end the process.
        write(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    });
}

void KivAgentLog::setEnabled(bool enabled) {
    std::promise<void> applied;
    auto done = applied.get_future();
    // The job refers to the local promise, so this function must not return before the wait below
    // is over.
    submit([this, enabled, &applied] {
        m_enabled = enabled;
        applied.set_value();
    });
    done.wait();
}

// An empty job marks the place in the queue: when it runs, the jobs submitted before it have run.
void KivAgentLog::flush() {
    std::promise<void> reached;
    auto done = reached.get_future();
    submit([&reached] { reached.set_value(); });
    done.wait();
}

void KivAgentLog::write(const std::string &line) {
    std::error_code ec;
    auto size = fs::file_size(m_file, ec);
    // The size is tested before appending, so the last line may carry the file past the limit. A
    // file that does not exist yet sets `ec` and skips the rotation.
    if (!ec && size >= kRotateAtBytes) {
        auto previous = m_file.parent_path() / "agent-log.1.jsonl";
        // Only one older log is kept; the one before it is deleted here.
        fs::remove(previous, ec);
        fs::rename(m_file, previous, ec); // on failure the log stays and the next line tries again
    }
    try {
        brevane::files::appendLine(m_file, line);
    } catch (const std::exception &) {
        // the line is lost; logging never fails its caller
    }
}

} // namespace lumora
