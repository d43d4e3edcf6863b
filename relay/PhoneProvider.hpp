#pragma once
// The texting provider behind the agent's number, as the relay calls it: one text, or a typing
// indicator, from the line to a phone. Blocking (the relay calls it on its provider threads);
// thread-safe, holds no state between calls. The contract is in README.md.
#include "Brevane/net/HttpClient.hpp"

#include <memory>
#include <stdexcept>
#include <string>

namespace lumora::relay {

// The provider refused or could not be reached; status is its HTTP status, 0 when there was none.
struct PhoneProviderError : std::runtime_error {
    PhoneProviderError(long httpStatus, const std::string &what)
        : std::runtime_error(what), status(httpStatus) {}
    long status;
};

class PhoneProvider {
  public:
    // baseURL: https (or http to loopback); key goes in "Authorization: Bearer".
    PhoneProvider(std::string baseURL, std::string key, std::string line);

    // replyTo and style are sent only when not empty. Throws PhoneProviderError.
    void send(const std::string &to, const std::string &content, const std::string &replyTo,
              const std::string &style) const;
    void typing(const std::string &to) const;

    static constexpr std::chrono::seconds kTimeout{20};

  private:
    void post(const std::string &path, const std::string &body) const;

    std::string m_baseURL;
    std::string m_key;
    std::string m_line;
    brevane::net::HttpClient m_http{std::make_shared<brevane::net::HttpSessionCache>()};
};

} // namespace lumora::relay
