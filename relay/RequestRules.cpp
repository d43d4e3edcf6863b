/*
 * Decides member by member whether a chat body or a usage event is acceptable, and rewrites an
 * accepted chat body in place into the upstream request. prepareChatBody hands system, messages
 * and tools to their own checkers; these return nullopt to go on or a finished refusal sentence,
 * which travels up unchanged and ends the check. A path such as messages[2].content[0] is passed
 * down so that the sentence can name the exact place. Nothing is kept between calls. A body may be
 * forwarded only after nullopt, since a refusal can leave it partly rewritten.
 */
#include "relay/RequestRules.hpp"

#include "Brevane/foundation/Json.hpp"

#include <algorithm>
#include <array>
#include <functional>

namespace lumora::relay {

namespace {

using Json = nlohmann::json;

constexpr std::array kFeatureWords = {"agent_chat", "heartbeat",  "document", "grouping",
                                      "draft",      "desk_brief", "triage",   "priority_inbox"};

// Block kinds the app's wire encoding writes into messages, the provider's own web search
// blocks included (the app sends them back as they came).
constexpr std::array kBlockTypes = {"text",
                                    "tool_use",
                                    "tool_result",
                                    "thinking",
                                    "redacted_thinking",
                                    "server_tool_use",
                                    "provider_state",
                                    "web_search_tool_result"};

// Compares characters, not pointers, and whole words with their case: "Draft" does not match
// "draft". N is deduced, so a list can grow without a change here.
template <std::size_t N> bool oneOf(std::string_view s, const std::array<const char *, N> &words) {
    return std::any_of(words.begin(), words.end(), [&](const char *w) { return s == w; });
}

// A member name from the request, made printable for the refusal.
std::string shown(std::string_view name) {
    std::string out;
    for (char c : name.substr(0, 64)) {
        auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') ? '?' : c;
    }
    return out;
}

std::string refuse(const std::string &member, const std::string &why) {
    return "The member \"" + member + "\" " + why + ".";
}

std::string at(const std::string &path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

// Members other than the allowed ones: the first is named.
std::optional<std::string> onlyMembers(const Json &object, const std::string &path,
                                       std::initializer_list<std::string_view> allowed) {
    // nlohmann::json keeps members sorted by key, so the one named is the first in key order, not
    // in the order sent: of "zeta" followed by "beta", "beta" is reported. An empty path marks the
    // top level and leaves out the dot.
    for (const auto &[key, value] : object.items())
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
            return refuse(path.empty() ? shown(key) : path + "." + shown(key), "is not accepted");
    return std::nullopt;
}

std::optional<std::string> checkCacheControl(const Json &block, const std::string &path) {
    auto it = block.find("cache_control");
    if (it == block.end()) return std::nullopt;
    const std::string name = path + ".cache_control";
    if (!it->is_object()) return refuse(name, "must be an object");
    if (auto r = onlyMembers(*it, name, {"type", "ttl"})) return r;
    auto type = it->find("type");
    // A JSON number or null is merely unequal to a text, so a wrong type ends in the refusal
    // instead of throwing. ttl below may be left out; type may not.
    if (type == it->end() || *type != "ephemeral") return refuse(name + ".type", "must be \"ephemeral\"");
    auto ttl = it->find("ttl");
    if (ttl != it->end() && *ttl != "5m" && *ttl != "1h")
        return refuse(name + ".ttl", "must be \"5m\" or \"1h\"");
    return std::nullopt;
}

std::optional<std::string> checkSystem(const Json &system) {
    if (system.is_string()) return std::nullopt;
    if (!system.is_array()) return refuse("system", "must be a text or a list");
    for (std::size_t i = 0; i < system.size(); ++i) {
        const auto &block = system[i];
        auto path = at("system", i);
        if (!block.is_object()) return refuse(path, "must be an object");
        if (auto r = onlyMembers(block, path, {"type", "text", "cache_control"})) return r;
        // value() gives null for a missing member, so missing and wrong both end in the refusal.
        // It throws on anything but an object, which is why the is_object() check has to come
        // first.
        if (block.value("type", Json()) != "text") return refuse(path + ".type", "must be \"text\"");
        if (!block.value("text", Json()).is_string()) return refuse(path + ".text", "must be a text");
        if (auto r = checkCacheControl(block, path)) return r;
    }
    return std::nullopt;
}

std::optional<std::string> checkBlock(const Json &block, const std::string &path) {
    if (!block.is_object()) return refuse(path, "must be an object");
    auto type = block.find("type");
    if (type == block.end() || !type->is_string()) return refuse(path + ".type", "must be a text");
    if (!oneOf(type->get_ref<const std::string &>(), kBlockTypes))
        return refuse(path + ".type", "is not accepted");
    if (*type == "tool_result") {
        // Tool results are the app's own texts: nothing that makes the provider fetch a source.
        auto content = block.find("content");
        // A tool result may have no content, a text, or a list of text blocks, which may be empty.
        if (content != block.end() && !content->is_string()) {
            if (!content->is_array()) return refuse(path + ".content", "must be a text or a list");
            for (std::size_t i = 0; i < content->size(); ++i)
                if (!(*content)[i].is_object() || (*content)[i].value("type", Json()) != "text")
                    return refuse(at(path + ".content", i) + ".type", "must be \"text\"");
        }
    }
    return checkCacheControl(block, path);
}

std::optional<std::string> checkMessages(const Json &messages) {
    if (!messages.is_array()) return refuse("messages", "must be a list");
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto &message = messages[i];
        auto path = at("messages", i);
        if (!message.is_object()) return refuse(path, "must be an object");
        if (auto r = onlyMembers(message, path, {"role", "content"})) return r;
        auto role = message.value("role", Json());
        if (role != "user" && role != "assistant")
            return refuse(path + ".role", "must be \"user\" or \"assistant\"");
        auto content = message.find("content");
        if (content == message.end()) return refuse(path + ".content", "is required");
        if (content->is_string()) continue;
        if (!content->is_array()) return refuse(path + ".content", "must be a text or a list");
        for (std::size_t b = 0; b < content->size(); ++b)
            if (auto r = checkBlock((*content)[b], at(path + ".content", b))) return r;
    }
    return std::nullopt;
}

std::optional<std::string> checkTools(const Json &tools) {
    if (!tools.is_array()) return refuse("tools", "must be a list");
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const auto &tool = tools[i];
        auto path = at("tools", i);
        if (!tool.is_object()) return refuse(path, "must be an object");
        // The mere presence of "type" selects the rules for server tools, so a null type is
        // refused here and does not reach the rules for the app's own tools below.
        if (tool.contains("type")) {
            // Of the provider's server tools, only the web search the agent offers.
            const auto &type = tool["type"];
            // rfind with position 0 tries only the start of the text, so this is a prefix test:
            // "web_search_20250305" passes, "my_web_search_1" does not.
            if (!type.is_string() || type.get_ref<const std::string &>().rfind("web_search_", 0) != 0)
                return refuse(path + ".type", "is not accepted");
            if (auto r = onlyMembers(tool, path, {"type", "name", "max_uses"})) return r;
            if (tool.value("name", Json()) != "web_search")
                return refuse(path + ".name", "must be \"web_search\"");
            auto uses = tool.find("max_uses");
            // A number from 2^63 up turns negative in the signed read and falls under the lower
            // bound. 5 passes; 6 is too large, and 5.0 is refused because it is not stored as an
            // integer.
            if (uses == tool.end() || !uses->is_number_integer() || uses->get<std::int64_t>() < 1 ||
                uses->get<std::int64_t>() > kMaxWebSearchUses)
                return refuse(path + ".max_uses", "must be 1 to " + std::to_string(kMaxWebSearchUses));
            continue;
        }
        if (auto r = onlyMembers(tool, path, {"name", "description", "input_schema"})) return r;
        if (!tool.value("name", Json()).is_string()) return refuse(path + ".name", "must be a text");
        if (tool.contains("description") && !tool["description"].is_string())
            return refuse(path + ".description", "must be a text");
        if (!tool.value("input_schema", Json()).is_object())
            return refuse(path + ".input_schema", "must be an object");
    }
    return std::nullopt;
}

} // namespace

bool isValidDeviceID(std::string_view id) {
    // The spelled-out ranges below give the same answer in any locale. A UUID in its usual
    // 36-character form passes; an underscore or a space does not.
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

bool isFeatureWord(std::string_view word) { return oneOf(word, kFeatureWords); }

bool nestingWithin(std::string_view text, int maxDepth) {
    // A negative limit is answered before the cast, which would turn -1 into the largest size_t
    // and so allow any depth.
    return maxDepth >= 0 && !brevane::json::nestsDeeperThan(text, static_cast<std::size_t>(maxDepth));
}

std::optional<Json> parseBounded(std::string_view text) {
    return brevane::json::tryParseBounded(text, static_cast<std::size_t>(kMaxJsonDepth));
}

// Only the model is required; the other members are checked when present. The model is replaced
// before the later checks run, so a refusal may leave the upstream name in the body. Prepare a
// body once: a second call would look up the upstream name in the map.
std::optional<std::string> prepareChatBody(Json &body, const std::map<std::string, std::string> &models) {
    if (!body.is_object()) return "The body is not a JSON object.";
    if (auto r = onlyMembers(body, "",
                             {"model", "system", "messages", "tools", "max_tokens", "thinking",
                              "output_config", "stream", "round", "session_id"}))
        return r;

    auto model = body.find("model");
    if (model == body.end() || !model->is_string() || !models.count(model->get<std::string>()))
        return "Unknown model name.";
    *model = models.at(model->get<std::string>());

    if (body.contains("system"))
        if (auto r = checkSystem(body["system"])) return r;
    if (body.contains("messages"))
        if (auto r = checkMessages(body["messages"])) return r;
    if (body.contains("tools"))
        if (auto r = checkTools(body["tools"])) return r;
    if (body.contains("max_tokens")) {
        auto &tokens = body["max_tokens"];
        if (!tokens.is_number_integer() || tokens.get<std::int64_t>() < 1)
            return refuse("max_tokens", "must be a positive whole number");
        // The value is at least 1 here, so the unsigned read keeps it. nlohmann::json parses
        // non-negative whole numbers as unsigned, so those go through min whatever their size:
        // 4096 stays 4096, 100000 becomes 32768. The second test catches signed values set in
        // code.
        if (tokens.is_number_unsigned() || tokens.get<std::int64_t>() > kMaxOutputTokens)
            tokens = std::min<std::uint64_t>(tokens.get<std::uint64_t>(), kMaxOutputTokens);
    }
    // Compares the whole object, so a further member beside type is refused as well.
    if (body.contains("thinking") && body["thinking"] != Json{{"type", "adaptive"}})
        return refuse("thinking", "must be {\"type\":\"adaptive\"}");
    if (body.contains("output_config")) {
        const auto &config = body["output_config"];
        if (!config.is_object()) return refuse("output_config", "must be an object");
        if (auto r = onlyMembers(config, "output_config", {"effort"})) return r;
        // Once output_config is present, effort is required: an empty object gives null here,
        // which matches none of the three words.
        auto effort = config.value("effort", Json());
        if (effort != "low" && effort != "medium" && effort != "high")
            return refuse("output_config.effort", "must be \"low\", \"medium\" or \"high\"");
    }
    // The next three members are checked for their type although their values are dropped below:
    // "stream":false is accepted and still becomes true.
    if (body.contains("stream") && !body["stream"].is_boolean())
        return refuse("stream", "must be true or false");
    if (body.contains("round") && !body["round"].is_number()) return refuse("round", "must be a number");
    if (body.contains("session_id") && !body["session_id"].is_string())
        return refuse("session_id", "must be a text");

    body["stream"] = true; // the relay only streams
    body.erase("round");   // relay-only members the upstream does not accept
    body.erase("session_id");
    return std::nullopt;
}

bool isValidUsageEvent(const Json &event) {
    if (!event.is_object()) return false;
    auto name = event.find("event");
    auto stage = event.find("stage");
    if (name == event.end() || !name->is_string() || stage == event.end() || !stage->is_string())
        return false;
    const auto &n = name->get_ref<const std::string &>();
    if (n.empty() || n.size() > 64) return false;
    for (char c : n)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    // stage has just a length limit, in bytes, and unlike event it may be empty.
    if (stage->get_ref<const std::string &>().size() > 64) return false;
    // A closed list: one unknown key refuses the whole event. The members tested here are
    // optional, the numbers have no range, and the limit of 256 counts UTF-8 bytes, so 129 letters
    // of two bytes are already too long.
    for (const auto &[key, value] : event.items()) {
        if (key == "event" || key == "stage") continue;
        if (key == "value" || key == "occurred_at_epoch") {
            if (!value.is_number()) return false;
        } else if (key == "app_version" || key == "os_version" || key == "email" || key == "user_name") {
            if (!value.is_string() || value.get_ref<const std::string &>().size() > 256) return false;
        } else {
            return false; // not a member of a usage event
        }
    }
    return true;
}

} // namespace lumora::relay
