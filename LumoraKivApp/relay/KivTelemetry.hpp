#pragma once
// Usage telemetry: the values that describe the installation and the user to the relay (demo
// switch, analytics id, versions, telemetry switch, name and e-mail address) and the usage
// events posted to "/v1/events" in the background.
//
// The application makes one KivTelemetry at start over its user defaults and bundle values and
// keeps it for the process; KivAI reads the identity values from it. Every operation may be
// called from any thread. event() never waits for the network: it hands the body to one bounded
// queue served by one telemetry thread (started with the first event), which keeps up to
// kMaxPostsInFlight posts going at once. When the queue is full the event is dropped and
// counted, so a relay that stops answering costs neither threads nor memory. The destructor
// stops that thread and drops what is still queued.
#include "LumoraKivApp/platform/BundleInfo.hpp"
#include "LumoraKivApp/platform/UserDefaults.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace brevane::net {
class HttpMulti;
}

namespace lumora {

inline constexpr const char *kAnalyticsIDKey = "lumoraKivAnalyticsID.v1";
inline constexpr const char *kUserNameKey = "lumoraKivUserName.v1";
inline constexpr const char *kUserEmailKey = "lumoraKivUserEmail.v1";
inline constexpr const char *kTelemetryDisabledKey = "lumoraKivTelemetryDisabled";

class KivTelemetry {
  public:
    // defaults must outlive this object. osVersion is the "<system> <major>.<minor>" text
    // sent with every request; tests pass their own.
    KivTelemetry(UserDefaults &defaults, BundleInfo bundle, std::string osVersion = currentOSVersion());
    ~KivTelemetry();
    KivTelemetry(const KivTelemetry &) = delete;
    KivTelemetry &operator=(const KivTelemetry &) = delete;

    bool demoMode() const { return m_demoMode.load(); }
    void setDemoMode(bool on) { m_demoMode.store(on); }

    // The stored analytics id, used as found (also when empty); a new upper-case UUID is
    // made and stored only when no text is stored.
    std::string analyticsID();
    // "CFBundleShortVersionString" when it is a text, else "dev".
    std::string appVersion() const;
    const std::string &osVersion() const { return m_osVersion; }
    // Absent when nothing or an empty text is stored.
    std::optional<std::string> userName() const;
    std::optional<std::string> userEmail() const;
    // The user-defaults switch "lumoraKivTelemetryDisabled"; only ever read.
    bool telemetryDisabled() const;

    // Stores the name trimmed and the address trimmed and lower-cased, also when empty.
    void setIdentity(std::string_view name, std::string_view email);

    // Records one usage event: returns at once; the post runs in the background. Nothing is
    // sent in demo mode, with the telemetry switch set, without a configured relay, or for a
    // value that is not a finite number.
    void event(std::string_view name, std::string_view stage, std::optional<double> value = std::nullopt);
    // Blocks until every event queued so far has been posted or given up (tests and orderly
    // shutdown).
    void waitForPosts();
    // Events dropped because the queue was full (or no thread could be started).
    std::uint64_t droppedEvents() const;

    static constexpr std::size_t kMaxQueuedEvents = 256;
    static constexpr std::size_t kMaxPostsInFlight = 8;

    UserDefaults &defaults() const { return m_defaults; }
    const BundleInfo &bundle() const { return m_bundle; }

    // "macOS 15.2" from a name and a version "15.2.1": major and minor only.
    static std::string osVersionText(std::string_view systemName, std::string_view version);
    // The running system: "macOS <major>.<minor>" on macOS, "Linux <major>.<minor>" of the
    // kernel elsewhere.
    static std::string currentOSVersion();

  private:
    void run(std::stop_token stop); // the telemetry thread
    void postFinished();

    UserDefaults &m_defaults;
    BundleInfo m_bundle;
    std::string m_osVersion;
    std::atomic<bool> m_demoMode{false};

    mutable std::mutex m_mutex;
    std::condition_variable m_postDone;         // notified when a queued event is finished with
    std::deque<nlohmann::json> m_queue;         // guarded by m_mutex; at most kMaxQueuedEvents bodies
    std::uint64_t m_accepted = 0;               // guarded by m_mutex: events queued so far
    std::uint64_t m_finished = 0;               // guarded by m_mutex: of those, posted or given up
    std::uint64_t m_dropped = 0;                // guarded by m_mutex
    bool m_closed = false;                      // guarded by m_mutex: the thread could not post
    brevane::net::HttpMulti *m_multi = nullptr; // guarded by m_mutex; the thread's, while it runs
    std::jthread m_thread;                      // guarded by m_mutex; started with the first event
};

} // namespace lumora
