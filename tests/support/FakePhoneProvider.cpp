/*
 * Runs an HTTP server on a loopback port in its own thread and keeps a list of the calls posted to
 * it, which tests read and wait on. Server threads append a call under one mutex, signal
 * `arrived`, then wait on `released` while replies are held. Test threads change the status and
 * the hold under the same mutex.
 */
#include "tests/support/FakePhoneProvider.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace lumora::test {

using nlohmann::json;

struct FakePhoneProvider::Impl {
    httplib::Server server;
    std::thread thread;
    // Set before the server thread starts and constant from then on, so it is read without the
    // mutex.
    int port = 0;
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::condition_variable released;
    bool held = false;               // guarded by mutex
    std::vector<ProviderCall> calls; // guarded by mutex
    int status = 200;                // guarded by mutex

    void record(const httplib::Request &req, httplib::Response &res, const std::string &kind) {
        ProviderCall call;
        call.kind = kind;
        call.authorization = req.get_header_value("Authorization");
        // With exceptions off, a body that is not JSON becomes a discarded value; is_object() is
        // then false and the call is still recorded, with empty fields.
        auto body = json::parse(req.body, nullptr, false);
        auto text = [&](const char *key) {
            return body.is_object() && body.contains(key) && body[key].is_string()
                       ? body[key].get<std::string>()
                       : std::string();
        };
        call.from = text("from");
        call.to = text("to");
        call.content = text("content");
        call.replyTo = text("reply_to");
        call.style = text("style");
        // Tells a missing key from an empty or non-string value, since text() returns an empty
        // string for all three.
        call.hasReplyTo = body.is_object() && body.contains("reply_to");
        call.hasStyle = body.is_object() && body.contains("style");
        std::unique_lock lock(mutex);
        calls.push_back(std::move(call));
        // The status is fixed before the wait, so answerWith() during a hold does not change calls
        // already waiting.
        res.status = status;
        res.set_content("{}", "application/json");
        arrived.notify_all();
        // Waiting gives up the mutex, so further calls can be recorded and read while this one is
        // held.
        released.wait(lock, [this] { return !held; });
    }
};

FakePhoneProvider::FakePhoneProvider() : m_impl(std::make_unique<Impl>()) {
    auto &impl = *m_impl;
    impl.server.Post("/send",
                     [&impl](const httplib::Request &q, httplib::Response &r) { impl.record(q, r, "send"); });
    impl.server.Post(
        "/typing", [&impl](const httplib::Request &q, httplib::Response &r) { impl.record(q, r, "typing"); });
    impl.port = impl.server.bind_to_any_port("127.0.0.1");
    if (impl.port <= 0) throw std::runtime_error("the fake phone provider cannot listen");
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
    while (!impl.server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakePhoneProvider::~FakePhoneProvider() {
    // A handler still waiting in record() would keep its worker busy, and the join below would not
    // return.
    hold(false);
    m_impl->server.stop();
    if (m_impl->thread.joinable()) m_impl->thread.join();
}

std::string FakePhoneProvider::baseURL() const { return "http://127.0.0.1:" + std::to_string(m_impl->port); }

void FakePhoneProvider::answerWith(int status) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->status = status;
}

void FakePhoneProvider::hold(bool held) {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->held = held;
    }
    m_impl->released.notify_all();
}

std::vector<ProviderCall> FakePhoneProvider::calls() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->calls;
}

bool FakePhoneProvider::waitForCalls(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->arrived.wait_for(lock, timeout, [&] { return m_impl->calls.size() >= n; });
}

// Searches newest first, down to index `after`: with 5 calls and after = 2 it looks at indexes 4,
// 3 and 2. The code is the six characters from the text's first digit, so "Code 481920 for you"
// gives "481920"; no other number may come before it.
std::optional<std::string> FakePhoneProvider::codeSentTo(const std::string &to, std::size_t after,
                                                         std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->mutex);
    std::optional<std::string> code;
    m_impl->arrived.wait_for(lock, timeout, [&] {
        const auto &calls = m_impl->calls;
        for (auto i = calls.size(); i > after; --i) {
            const auto *it = &calls[i - 1];
            if (it->kind != "send" || it->to != to) continue;
            auto digitsAt = it->content.find_first_of("0123456789");
            if (digitsAt == std::string::npos) continue;
            code = it->content.substr(digitsAt, 6);
            return true;
        }
        return false;
    });
    return code;
}

int FakePhoneProvider::postInbound(const std::string &relayBaseURL, const std::string &secret,
                                   const std::string &from, const std::string &content,
                                   const std::string &handle, const std::string &to) {
    httplib::Client client(relayBaseURL);
    json body{{"from", from}, {"content", content}, {"service", "iMessage"}};
    if (!handle.empty()) body["handle"] = handle;
    if (!to.empty()) body["to"] = to;
    auto res = client.Post("/v1/phone/inbound", {{"x-phone-webhook-secret", secret}}, body.dump(),
                           "application/json");
    // 0 means that no HTTP response came back, for example because the connection was refused.
    return res ? res->status : 0;
}

} // namespace lumora::test
