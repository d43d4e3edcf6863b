#pragma once
// A texting provider on 127.0.0.1 for the relay's phone channel: records each text and typing
// indicator the relay asks it to send, answers with a chosen status, and posts the phone's
// texts to the relay's webhook as the real provider would. Thread-safe; stops in its destructor.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumora::test {

struct ProviderCall {
    std::string kind; // "send" or "typing"
    std::string authorization;
    std::string from, to, content, replyTo, style;
    bool hasReplyTo = false, hasStyle = false;
};

class FakePhoneProvider {
  public:
    FakePhoneProvider();
    ~FakePhoneProvider();
    FakePhoneProvider(const FakePhoneProvider &) = delete;
    FakePhoneProvider &operator=(const FakePhoneProvider &) = delete;

    std::string baseURL() const; // "http://127.0.0.1:<port>"
    // Every later call is answered with this status (200 at first).
    void answerWith(int status);
    // While held, each call is recorded when it arrives but answered only once released.
    void hold(bool held);

    std::vector<ProviderCall> calls() const;
    // Waits until at least n calls arrived; false on time-out.
    bool waitForCalls(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // The six digits of the newest text sent to `to` among the calls after the first `after`,
    // once one arrives.
    std::optional<std::string> codeSentTo(const std::string &to, std::size_t after = 0,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // Posts one inbound text to the relay's webhook; returns the HTTP status.
    static int postInbound(const std::string &relayBaseURL, const std::string &secret,
                           const std::string &from, const std::string &content,
                           const std::string &handle = {}, const std::string &to = {});

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace lumora::test
