/*
 * Collects usage events from any thread and posts them from one background thread. event()
 * filters, builds the JSON body and queues it, starting the thread with the first event it
 * accepts; run() moves bodies from the queue into a set of parallel transfers. One mutex guards
 * the queue, the counters and the pointer through which callers wake the thread. Accepted events
 * are matched by a finished count, and waitForPosts() relies on that pairing. The identity and
 * version values used here also feed KivAI's request head.
 */
#include "LumoraKivApp/relay/KivTelemetry.hpp"

#include "LumoraKivApp/relay/KivAI.hpp"

#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/net/HttpClient.hpp"

#include <sys/utsname.h>
#ifdef __APPLE__
#include <sys/sysctl.h>
#endif

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

namespace lumora {

KivTelemetry::KivTelemetry(UserDefaults &defaults, BundleInfo bundle, std::string osVersion)
    : m_defaults(defaults), m_bundle(std::move(bundle)), m_osVersion(std::move(osVersion)) {}

KivTelemetry::~KivTelemetry() {
    std::jthread thread;
    {
        std::lock_guard lock(m_mutex);
        // Only moved out under the lock. The join happens when `thread` goes out of scope, after
        // the lock is released; joining while holding it would deadlock, as the stop callback and
        // run() both need m_mutex.
        thread = std::move(m_thread);
    }
    // Joined here: its stop wakes the thread, which drops the posts still running.
}

std::string KivTelemetry::analyticsID() {
    if (auto stored = m_defaults.string(kAnalyticsIDKey)) return *stored;
    auto made = brevane::makeUUID();
    try {
        m_defaults.setString(kAnalyticsIDKey, made);
    } catch (const brevane::FileError &) {
        // Not stored: this use still gets an id, the next use makes another try.
    }
    return made;
}

std::string KivTelemetry::appVersion() const { return m_bundle.string(kShortVersionKey).value_or("dev"); }

// An empty text counts as no name, so setIdentity() with an empty name in effect clears it.
std::optional<std::string> KivTelemetry::userName() const {
    auto v = m_defaults.string(kUserNameKey);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

std::optional<std::string> KivTelemetry::userEmail() const {
    auto v = m_defaults.string(kUserEmailKey);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

bool KivTelemetry::telemetryDisabled() const { return m_defaults.boolean(kTelemetryDisabledKey); }

void KivTelemetry::setIdentity(std::string_view name, std::string_view email) {
    namespace text = brevane::text;
    try {
        m_defaults.setString(kUserNameKey, text::trim(name));
        m_defaults.setString(kUserEmailKey, text::lower(text::trim(email)));
    } catch (const brevane::FileError &) {
        // The store keeps its old values; the identity is sent as before.
    }
}

// Runs on the caller's thread and does no network work. Events stopped by the first four tests are
// not counted as dropped; those lost from the lock onwards are.
void KivTelemetry::event(std::string_view name, std::string_view stage, std::optional<double> value) {
    if (demoMode()) return;
    if (telemetryDisabled()) return;
    if (!KivAI(*this).available()) return;
    if (value && !std::isfinite(*value)) return; // the JSON writer would refuse it

    // Built now rather than when posted, so the time is that of the event even if it waits in the
    // queue.
    nlohmann::json body = {
        {"event", std::string(name)},
        {"stage", std::string(stage)},
        {"app_version", appVersion()},
        {"os_version", osVersion()},
        {"occurred_at_epoch", brevane::Date::now().unixSeconds()},
    };
    if (value) body["value"] = *value;
    if (auto email = userEmail()) body["email"] = *email;
    if (auto user = userName()) body["user_name"] = *user;

    std::lock_guard lock(m_mutex);
    // m_closed means that run() has given up for good; a full queue refuses the new event and
    // keeps the older ones.
    if (m_closed || m_queue.size() >= kMaxQueuedEvents) {
        ++m_dropped;
        return;
    }
    if (!m_thread.joinable()) {
        try {
            m_thread = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
        } catch (const std::system_error &) {
            // No thread to be had: the event is lost rather than failing the caller, which may
            // itself be a worker thread that an escaping exception would end the process from.
            ++m_dropped;
            return;
        }
    }
    // Still under the lock taken above, so a thread just started cannot look at the queue before
    // this body is in it.
    m_queue.push_back(std::move(body));
    ++m_accepted;
    // Null until run() has set up its transfers. No wake-up is needed then, because the loop looks
    // at the queue before it first polls.
    if (m_multi) m_multi->wakeup();
}

void KivTelemetry::postFinished() {
    {
        std::lock_guard lock(m_mutex);
        ++m_finished;
    }
    // Wakes all waiters, since each may be waiting for a different count.
    m_postDone.notify_all();
}

void KivTelemetry::run(std::stop_token stop) {
    std::optional<brevane::net::HttpMulti> multi;
    try {
        multi.emplace();
    } catch (const brevane::net::HttpError &) {
        // No transfers to be had: this and every later event is given up.
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            m_dropped += m_queue.size();
            // The discarded events count as finished too; otherwise waitForPosts() would wait for
            // them forever.
            m_finished += m_queue.size();
            m_queue.clear();
        }
        m_postDone.notify_all();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_multi = &*multi;
    }
    {
        // A stop already requested runs this callback at once on this thread, so m_mutex must not
        // be held here. Its destructor waits for a callback running elsewhere, which is why this
        // scope closes before the lock at the end is taken.
        std::stop_callback wake(stop, [this] {
            std::lock_guard lock(m_mutex);
            if (m_multi) m_multi->wakeup();
        });
        const KivAI ai(*this);
        while (!stop.stop_requested()) {
            std::vector<nlohmann::json> next;
            {
                std::lock_guard lock(m_mutex);
                // Bodies taken in this round count towards the limit as well: if it were 4 with 2
                // transfers running, two would be taken and the rest left queued.
                while (!m_queue.empty() && multi->running() + next.size() < kMaxPostsInFlight) {
                    next.push_back(std::move(m_queue.front()));
                    m_queue.pop_front();
                }
            }
            // Done with the lock released, because postFinished() takes the same mutex, which
            // cannot be locked twice by one thread.
            for (const auto &body : next) {
                // The request head is read now, so a switch turned off meanwhile is obeyed.
                auto request = ai.eventRequest(body);
                if (!request) {
                    // An event that yields no request still counts as finished, which keeps the
                    // count level with m_accepted.
                    postFinished();
                    continue;
                }
                // The answer and every failure are ignored: an event is never worth an error.
                multi->add(std::move(*request),
                           [this](const std::exception_ptr &, const brevane::net::HttpResponse &) {
                               postFinished();
                           });
            }
            multi->poll(std::chrono::milliseconds(500));
        }
    }
    std::lock_guard lock(m_mutex);
    // Cleared under the lock before `multi` is destroyed, so neither event() nor a stop can wake
    // an object that is gone.
    m_multi = nullptr;
}

void KivTelemetry::waitForPosts() {
    std::unique_lock lock(m_mutex);
    // Taken once on entry, so later events do not raise the goal. With 5 accepted and 3 finished,
    // the wait ends after two more finishes.
    const std::uint64_t target = m_accepted;
    m_postDone.wait(lock, [&] { return m_finished >= target; });
}

std::uint64_t KivTelemetry::droppedEvents() const {
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

// Keeps major and minor only and fills gaps with 0: "6.8.0-45-generic" under "Linux" gives "Linux
// 6.8", and "14" under "macOS" gives "macOS 14.0".
std::string KivTelemetry::osVersionText(std::string_view systemName, std::string_view version) {
    auto parts = brevane::text::split(version, ".");
    auto number = [](const std::string &s) {
        std::string digits;
        for (char c : s) {
            if (c < '0' || c > '9') break;
            digits += c;
        }
        // Nine digits fit the conversion, so a long run of digits cannot make it throw. Leading
        // zeros go, "08" becoming "8", and text that starts with no digit gives "0".
        return digits.empty() ? std::string("0") : std::to_string(std::stoll(digits.substr(0, 9)));
    };
    std::string major = parts.empty() ? "0" : number(parts[0]);
    std::string minor = parts.size() < 2 ? "0" : number(parts[1]);
    return std::string(systemName) + " " + major + "." + minor;
}

std::string KivTelemetry::currentOSVersion() {
#ifdef __APPLE__
    char product[64] = {0};
    size_t size = sizeof product;
    // Asked first because uname() on macOS reports the Darwin kernel's release, not the product
    // version. If this call fails, the uname() values below are used after all.
    if (::sysctlbyname("kern.osproductversion", product, &size, nullptr, 0) == 0)
        return osVersionText("macOS", product);
#endif
    utsname u{};
    if (::uname(&u) != 0) return "Linux 0.0";
    return osVersionText(u.sysname, u.release);
}

} // namespace lumora
