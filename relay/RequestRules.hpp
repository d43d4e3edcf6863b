#pragma once
// What the relay accepts from the app: device ids, feature words, JSON of bounded nesting, and
// chat bodies made only of the members the app's clients send. Anything else is refused with a
// message naming the member, before anything goes upstream.
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::relay {

// The app's own ceiling for "max_tokens"; larger requests are lowered to it.
inline constexpr std::int64_t kMaxOutputTokens = 32768;
// Deeper than any request the app builds; bounded so no request can exhaust the stack.
inline constexpr int kMaxJsonDepth = 64;
// The provider-run web search the agent offers runs at most this many searches per request.
inline constexpr std::int64_t kMaxWebSearchUses = 5;

// 1 to 64 ASCII letters, digits or "-" (the app sends a UUID).
bool isValidDeviceID(std::string_view id);
// One of the feature words the app's clients send in "x-lumora-feature".
bool isFeatureWord(std::string_view word);
// True when arrays and objects nest at most maxDepth deep; reads the text without building it.
bool nestingWithin(std::string_view text, int maxDepth = kMaxJsonDepth);
// Parses a JSON text whose nesting is bounded; nullopt when malformed or too deep.
std::optional<nlohmann::json> parseBounded(std::string_view text);

// Turns a chat body into the upstream request: checks every member, maps the model name,
// lowers "max_tokens", forces "stream" and drops the relay's own members. Returns the refusal
// message when the body holds something the app does not send.
std::optional<std::string> prepareChatBody(nlohmann::json &body,
                                           const std::map<std::string, std::string> &models);

// A usage event as the app sends it.
bool isValidUsageEvent(const nlohmann::json &event);

} // namespace lumora::relay
