/*
 * Converts token usage, tool calls, blocks and messages to and from their stored JSON form, and
 * swaps out tool input that nests too deeply. A message is encoded by passing its blocks through
 * toStored, where the block's case picks the keys; decoding runs through blockFromStored, where
 * the stored type word picks the factory, so the two must stay mirror images. Decoders check the
 * shape first and throw DecodeError on a mismatch. They fill the caller's object field by field,
 * so a throw can leave it half written and it should then be discarded.
 */
#include "Brevane/agent/Agent.hpp"

#include "Brevane/foundation/EnumWords.hpp"
#include "Brevane/foundation/Json.hpp"

#include <array>

namespace brevane {
namespace {

using json::DecodeError;
using Json = nlohmann::json;

// A missing key, a null and a value of another type all end in the same error. The type check
// comes before get, so the library's own type error is not raised here.
std::string requireString(const Json &object, const char *key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        throw DecodeError(std::string("missing or non-string key \"") + key + "\"");
    return it->get<std::string>();
}

// Only numbers held as integers pass: 3 is accepted, 3.0 is a float to the JSON library and is
// refused.
std::int64_t requireInt(const Json &object, const char *key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        throw DecodeError(std::string("missing or non-integer key \"") + key + "\"");
    return it->get<std::int64_t>();
}

using Kind = Agent::Block::Kind;
using Role = Agent::ChatMessage::Role;

// These words end up in stored files, so renaming one makes blocks already saved unreadable.
// blockFromStored compares against the same words as literals, so a change here must be made there
// too.
constexpr EnumWords kCaseWords{std::array{
    std::pair{Kind::text, std::string_view("text")},
    std::pair{Kind::toolUse, std::string_view("toolUse")},
    std::pair{Kind::toolResult, std::string_view("toolResult")},
    std::pair{Kind::toolError, std::string_view("toolError")},
    std::pair{Kind::thinking, std::string_view("thinking")},
    std::pair{Kind::redactedThinking, std::string_view("redactedThinking")},
    std::pair{Kind::providerState, std::string_view("providerState")},
    std::pair{Kind::serverToolUse, std::string_view("serverToolUse")},
    std::pair{Kind::serverToolResult, std::string_view("serverToolResult")},
}};

// Serves both directions: roleName looks up the word, and the role decoder looks up the value.
constexpr EnumWords kRoleWords{std::array{
    std::pair{Role::user, std::string_view("user")},
    std::pair{Role::assistant, std::string_view("assistant")},
}};

} // namespace

// Zero counts are written as well, because the decoder requires all four keys.
void to_json(nlohmann::json &j, const AgentTokenUsage &usage) {
    j = Json::object();
    j["inputTokens"] = usage.inputTokens;
    j["outputTokens"] = usage.outputTokens;
    j["cacheReadTokens"] = usage.cacheReadTokens;
    j["cacheWriteTokens"] = usage.cacheWriteTokens;
}

void from_json(const nlohmann::json &j, AgentTokenUsage &usage) {
    json::requireObject(j, "usage");
    usage.inputTokens = requireInt(j, "inputTokens");
    usage.outputTokens = requireInt(j, "outputTokens");
    usage.cacheReadTokens = requireInt(j, "cacheReadTokens");
    usage.cacheWriteTokens = requireInt(j, "cacheWriteTokens");
}

namespace Agent {

bool toolInputTooDeep(std::string_view inputJSON) { return json::nestsDeeperThan(inputJSON); }

// Works on its own copy of the list and returns it with the same length and order; only the input
// text of a too-deep call changes. The id is kept, so a result that names the call still matches
// it. For example, of a text block, a too-deep toolUse and a shallow toolUse, only the second
// comes back altered, with "{}" as input.
std::vector<Block> boundToolInputs(std::vector<Block> blocks) {
    for (auto &block : blocks) {
        // The pointer looks into the block being replaced. This works because the factory takes
        // its strings by value: id and name are copied before the assignment destroys the old
        // payload.
        if (const auto *use = block.as<ToolUse>(); use && toolInputTooDeep(use->inputJSON))
            block = Block::toolUse(use->id, use->name, "{}");
        else if (const auto *server = block.as<Block::ServerToolUse>();
                 server && toolInputTooDeep(server->inputJSON))
            block = Block::serverToolUse(server->id, server->name, "{}");
    }
    return blocks;
}

std::string_view caseName(Block::Kind kind) { return kCaseWords.word(kind); }

std::string_view roleName(ChatMessage::Role role) { return kRoleWords.word(role); }

// An empty string still gives one text block, not an empty content list.
ChatMessage ChatMessage::user(std::string text) {
    return ChatMessage{Role::user, {Block::text(std::move(text))}};
}

ChatMessage ChatMessage::assistant(std::string text) {
    return ChatMessage{Role::assistant, {Block::text(std::move(text))}};
}

ToolDef ToolDef::raw(std::string name, std::string rawJSON) {
    // The constructor has no parameter for rawJSON, so it is set afterwards. The text is stored as
    // given, without being parsed here.
    ToolDef def(std::move(name), "", "{}");
    def.rawJSON = std::move(rawJSON);
    return def;
}

// The input is stored as a JSON string, not as a nested value. Its text therefore comes back
// unchanged, and its own nesting adds no depth to the stored document.
void to_json(nlohmann::json &j, const ToolUse &use) {
    j = Json::object();
    j["id"] = use.id;
    j["name"] = use.name;
    j["inputJSON"] = use.inputJSON;
}

void from_json(const nlohmann::json &j, ToolUse &use) {
    json::requireObject(j, "tool call");
    use.id = requireString(j, "id");
    use.name = requireString(j, "name");
    use.inputJSON = requireString(j, "inputJSON");
}

// The type word comes from the variant's index and the remaining keys from the payload's type.
// Block::toolError("t1", "no") gives type "toolError", id "t1" and content "no"; a toolResult has
// the same keys, so only the type word tells them apart.
Json toStored(const Block &block) {
    Json j = Json::object();
    j["type"] = std::string(caseName(block.kind()));
    std::visit(
        [&j](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Block::Text>) {
                j["text"] = v.text;
            } else if constexpr (std::is_same_v<T, ToolUse> || std::is_same_v<T, Block::ServerToolUse>) {
                j["id"] = v.id;
                j["name"] = v.name;
                j["inputJSON"] = v.inputJSON;
            } else if constexpr (std::is_same_v<T, Block::ToolResult> ||
                                 std::is_same_v<T, Block::ToolError>) {
                j["id"] = v.id;
                j["content"] = v.content;
            } else if constexpr (std::is_same_v<T, Block::Thinking>) {
                j["text"] = v.text;
                j["signature"] = v.signature;
            } else if constexpr (std::is_same_v<T, Block::RedactedThinking>) {
                j["data"] = v.data;
            } else if constexpr (std::is_same_v<T, Block::ProviderState>) {
                j["provider"] = v.provider;
                j["data"] = v.dataJSON;
            } else {
                // Stops the build when a new case is added to the variant without a branch here,
                // instead of letting it be stored as a server tool result.
                static_assert(std::is_same_v<T, Block::ServerToolResult>);
                j["data"] = v.json;
            }
        },
        block.value());
    return j;
}

void to_json(nlohmann::json &j, const Block &block) { j = toStored(block); }

// The type is read first because it decides which other keys are required. Matching is exact, so
// the wire name "tool_use" is an unknown type here. Where a case needs several keys and more than
// one is missing, the error may name any of them, since C++ leaves the order of evaluating
// arguments open.
Block blockFromStored(const nlohmann::json &j) {
    json::requireObject(j, "block");
    const std::string type = requireString(j, "type");
    if (type == "text") return Block::text(requireString(j, "text"));
    if (type == "toolUse")
        return Block::toolUse(requireString(j, "id"), requireString(j, "name"),
                              requireString(j, "inputJSON"));
    if (type == "toolResult") return Block::toolResult(requireString(j, "id"), requireString(j, "content"));
    if (type == "toolError") return Block::toolError(requireString(j, "id"), requireString(j, "content"));
    if (type == "thinking") return Block::thinking(requireString(j, "text"), requireString(j, "signature"));
    if (type == "redactedThinking") return Block::redactedThinking(requireString(j, "data"));
    if (type == "providerState")
        return Block::providerState(requireString(j, "provider"), requireString(j, "data"));
    if (type == "serverToolUse")
        return Block::serverToolUse(requireString(j, "id"), requireString(j, "name"),
                                    requireString(j, "inputJSON"));
    if (type == "serverToolResult") return Block::serverToolResult(requireString(j, "data"));
    throw DecodeError("unknown block type \"" + type + "\"");
}

void to_json(nlohmann::json &j, ChatMessage::Role role) { j = std::string(roleName(role)); }

void from_json(const nlohmann::json &j, ChatMessage::Role &role) {
    // A value that is not a string becomes nullopt and so gives the same error as an unknown word.
    // The role is assigned only after a match.
    const auto found = j.is_string() ? kRoleWords.value(j.get<std::string>()) : std::nullopt;
    if (!found) throw DecodeError("unknown role");
    role = *found;
}

void to_json(nlohmann::json &j, const ChatMessage &message) {
    j = Json::object();
    j["role"] = std::string(roleName(message.role));
    Json content = Json::array();
    for (const auto &block : message.content)
        content.push_back(toStored(block));
    j["content"] = std::move(content);
}

// Role and content are both required, but an empty content array is accepted.
void from_json(const nlohmann::json &j, ChatMessage &message) {
    json::requireObject(j, "message");
    auto role = j.find("role");
    if (role == j.end()) throw DecodeError("missing key \"role\"");
    from_json(*role, message.role);
    auto content = j.find("content");
    if (content == j.end() || !content->is_array()) throw DecodeError("missing or non-array key \"content\"");
    // The target may already hold blocks; without the clear, the decoded ones would be appended to
    // them.
    message.content.clear();
    message.content.reserve(content->size());
    for (const auto &item : *content)
        message.content.push_back(blockFromStored(item));
}

} // namespace Agent
} // namespace brevane
