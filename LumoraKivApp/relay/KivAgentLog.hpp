#pragma once
// The agent activity log: one JSON object per line in "agent-log.jsonl" in the support folder,
// rotated to "agent-log.1.jsonl" once it has grown past 2,000,000 bytes. note() returns at once;
// one serial writer thread builds and appends every line in submission order. Nothing about the
// log ever fails toward a writer. Holds no secret: writers pass kinds and short details only.
//
// The application makes one KivAgentLog for the process. Thread-safe; setEnabled() must not be
// called from the writer thread (it waits for it).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace lumora {

class KivAgentLog {
  public:
    static constexpr std::uintmax_t kRotateAtBytes = 2'000'001;
    static constexpr std::size_t kDetailCharacters = 300;

    explicit KivAgentLog(const std::filesystem::path &supportFolder);
    // Writes what is queued, then stops the writer.
    ~KivAgentLog();
    KivAgentLog(const KivAgentLog &) = delete;
    KivAgentLog &operator=(const KivAgentLog &) = delete;

    // "at" is taken now, on the caller's thread; the line is written later.
    void note(std::string kind, std::string detail, std::optional<std::int64_t> ms = std::nullopt,
              std::optional<std::int64_t> bytes = std::nullopt);
    // Applied in queue order: lines noted before are judged by the old value. Returns once applied.
    void setEnabled(bool enabled);
    // Waits until every line noted before has been handled.
    void flush();

    // "<support folder>/agent-log.jsonl".
    std::filesystem::path fileURL() const { return m_file; }

  private:
    void submit(std::function<void()> job);
    void run();
    void write(const std::string &line); // on the writer thread only

    std::filesystem::path m_file;
    bool m_enabled = true; // read and written on the writer thread only

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs; // guarded by m_mutex
    bool m_stopping = false;                  // guarded by m_mutex
    std::thread m_writer;                     // last: starts after everything above exists
};

} // namespace lumora
