#pragma once
// The fenced-call text protocol: a model calls a corpus tool by replying with one fenced block
// ("```tool", a JSON call, "```"), or through a native tool use. The call record and its
// parsers; pure functions, safe from any thread.
#include "Brevane/agent/Agent.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brevane::AgentTools {

// One decoded call. "tool" is required; the rest may be absent or null; unknown keys are
// ignored; a value of the wrong JSON type fails the whole decode.
struct Call {
    std::string tool;
    std::optional<std::string> terms;   // "|"-separated
    std::optional<std::string> person;  // a contact's first name
    std::optional<std::string> person2; // a second contact's first name
    std::optional<std::string> group;   // a group chat name, or a member's name
    std::optional<std::string> from;    // "me", "them" or "any"
    std::optional<std::string> start;   // inclusive day "YYYY-MM-DD"
    std::optional<std::string> end;     // inclusive day "YYYY-MM-DD"
    std::optional<std::string> around;  // centre day of a window
    std::optional<std::int64_t> limit;

    bool operator==(const Call &) const = default;
};

void to_json(nlohmann::json &j, const Call &call);
void from_json(const nlohmann::json &j, Call &call); // throws json::DecodeError
// Decodes a JSON text as a call; nullopt when it is not JSON or not a call.
std::optional<Call> decodeCall(std::string_view jsonText);

// The trimmed body of the reply's first "```tool" fence up to the next "```", when that body
// decodes as a call; otherwise nullopt. Never fails.
std::optional<std::string> rawCallBody(std::string_view reply);
// The call decoded from rawCallBody's body; returns a call exactly when rawCallBody returns one.
std::optional<Call> parseCall(std::string_view reply);
// A native tool use as a call: its input object with "tool" set to the use's name.
std::optional<Call> call(const Agent::ToolUse &use);

} // namespace brevane::AgentTools
