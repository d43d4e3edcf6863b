/*
 * Builds the JSON for a text or a typing indicator and hands it to one shared POST, which turns a
 * transport error or a status outside 2xx into PhoneProviderError. The reply's body is not looked
 * at, so success rests on the status alone.
 */
#include "relay/PhoneProvider.hpp"

#include <nlohmann/json.hpp>

namespace lumora::relay {

using nlohmann::json;

PhoneProvider::PhoneProvider(std::string baseURL, std::string key, std::string line)
    : m_baseURL(std::move(baseURL)), m_key(std::move(key)), m_line(std::move(line)) {
    // The paths given to post start with a slash, so a base ending in "/v1//" is kept as "/v1" and
    // gives "/v1/send".
    while (!m_baseURL.empty() && m_baseURL.back() == '/')
        m_baseURL.pop_back();
}

void PhoneProvider::send(const std::string &to, const std::string &content, const std::string &replyTo,
                         const std::string &style) const {
    json body{{"from", m_line}, {"to", to}, {"content", content}};
    if (!replyTo.empty()) body["reply_to"] = replyTo;
    if (!style.empty()) body["style"] = style;
    // Invalid UTF-8 in the text becomes U+FFFD; the default handler would throw a json error,
    // which callers catching only PhoneProviderError would miss.
    post("/send", body.dump(-1, ' ', false, json::error_handler_t::replace));
}

void PhoneProvider::typing(const std::string &to) const {
    post("/typing", json{{"from", m_line}, {"to", to}}.dump());
}

void PhoneProvider::post(const std::string &path, const std::string &body) const {
    brevane::net::HttpRequest request;
    request.method = "POST";
    request.url = m_baseURL + path;
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + m_key}};
    request.body = body;
    request.timeout = kTimeout;
    request.maxBodyBytes = 64u << 10;
    brevane::net::HttpResponse response;
    try {
        response = m_http.send(request);
    } catch (const brevane::net::HttpError &e) {
        throw PhoneProviderError(0, "provider unreachable: " + e.detail());
    }
    if (response.head.status < 200 || response.head.status > 299)
        throw PhoneProviderError(response.head.status,
                                 "provider answered " + std::to_string(response.head.status));
}

} // namespace lumora::relay
