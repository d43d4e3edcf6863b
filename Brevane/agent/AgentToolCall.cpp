/*
 * Converts tool calls between JSON and the Call record and finds them in model output. A reply's
 * text goes through rawCallBody, which cuts out the fenced body, and then decodeCall; a native
 * tool use skips the fence and supplies its name separately. Both paths end in from_json, the one
 * place where fields are checked, and its DecodeError becomes nullopt before it reaches a caller.
 */
#include "Brevane/agent/AgentToolCall.hpp"

#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

namespace brevane::AgentTools {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kOpenFence = "```tool";
constexpr std::string_view kCloseFence = "```";

} // namespace

void to_json(nlohmann::json &j, const Call &call) {
    j = Json::object();
    j["tool"] = call.tool;
    json::putOptional(j, "terms", call.terms);
    json::putOptional(j, "person", call.person);
    json::putOptional(j, "person2", call.person2);
    json::putOptional(j, "group", call.group);
    json::putOptional(j, "from", call.from);
    json::putOptional(j, "start", call.start);
    json::putOptional(j, "end", call.end);
    json::putOptional(j, "around", call.around);
    json::putOptional(j, "limit", call.limit);
}

void from_json(const nlohmann::json &j, Call &call) {
    if (!j.is_object()) throw json::DecodeError("a tool call must be a JSON object");
    call.tool = json::getString(j, "tool");
    call.terms = json::optString(j, "terms");
    call.person = json::optString(j, "person");
    call.person2 = json::optString(j, "person2");
    call.group = json::optString(j, "group");
    call.from = json::optString(j, "from");
    call.start = json::optString(j, "start");
    call.end = json::optString(j, "end");
    call.around = json::optString(j, "around");
    call.limit = json::optInt(j, "limit");
}

std::optional<Call> decodeCall(std::string_view jsonText) {
    auto value = json::tryParseBounded(jsonText);
    if (!value) return std::nullopt;
    try {
        return value->get<Call>();
    } catch (const json::DecodeError &) {
        return std::nullopt;
    }
}

std::optional<std::string> rawCallBody(std::string_view reply) {
    const std::size_t open = reply.find(kOpenFence);
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t bodyStart = open + kOpenFence.size();
    // The search begins after the opening fence because "```tool" itself starts with "```". With
    // the fence at 4, the body starts at 11 and the closing fence is sought from there.
    const std::size_t close = reply.find(kCloseFence, bodyStart);
    if (close == std::string_view::npos) return std::nullopt;
    std::string body = text::trim(reply.substr(bodyStart, close - bodyStart));
    // This decode is only a test: the text is returned, and parseCall decodes it again.
    if (!decodeCall(body)) return std::nullopt;
    return body;
}

std::optional<Call> parseCall(std::string_view reply) {
    auto body = rawCallBody(reply);
    if (!body) return std::nullopt;
    return decodeCall(*body);
}

std::optional<Call> call(const Agent::ToolUse &use) {
    auto input = json::tryParseBounded(use.inputJSON);
    // An array or scalar has to be turned away here, since indexing it by "tool" would throw a
    // library error that the catch below does not handle. A "tool" key already in the input is
    // overwritten by the use's name.
    if (!input || !input->is_object()) return std::nullopt;
    (*input)["tool"] = use.name;
    try {
        return input->get<Call>();
    } catch (const json::DecodeError &) {
        return std::nullopt;
    }
}

} // namespace brevane::AgentTools
