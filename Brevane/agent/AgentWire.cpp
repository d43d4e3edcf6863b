/*
 * Encodes blocks, messages and tool definitions as the relay's JSON, and decodes content-block
 * objects back into blocks. Encoding nests: a list encodes its messages, and each message encodes
 * its blocks. Values become text through compactJSON, which textWireBytes also uses, so measured
 * sizes follow the same escaping as the text that is sent. A further group of functions looks only
 * at block kinds and positions, to decide which server tool uses and results belong together.
 */
#include "Brevane/agent/AgentWire.hpp"

#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <limits>

namespace brevane::Agent {
namespace {

using Json = nlohmann::json;

bool endsWith(const std::string &s, std::string_view suffix) {
    // The length test must come first: the sizes are unsigned, so the subtraction would wrap round
    // for a string shorter than the suffix.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Strict read of JSON held as text: only a top-level object or array counts, and only within
// the nesting bound, since the value is written out recursively.
std::optional<Json> parseStructured(const std::string &text) {
    auto value = json::tryParseBounded(text);
    // A scalar such as 42 is valid JSON but is refused here like text that does not parse.
    if (!value || !(value->is_object() || value->is_array())) return std::nullopt;
    return value;
}

Json objectOrEmpty(const std::string &text) {
    // Stricter than parseStructured: an array also becomes an empty object, because the fields
    // filled from here have to be objects.
    auto value = parseStructured(text);
    return value && value->is_object() ? std::move(*value) : Json::object();
}

std::string stringOr(const Json &object, const char *key, std::string fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

// "input" as a JSON text: objects and arrays written, anything else "{}".
std::string inputText(const Json &object) {
    auto it = object.find("input");
    if (it == object.end() || !(it->is_object() || it->is_array())) return "{}";
    return compactJSON(*it);
}

} // namespace

std::string compactJSON(const nlohmann::json &value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The 2 removed are the enclosing quotes. The three characters a"b are written as "a\"b", 6 bytes,
// so the result is 4.
std::size_t textWireBytes(std::string_view value) { return compactJSON(Json(value)).size() - 2; }

std::string prefixFittingWire(std::string_view value, std::size_t maxBytes) {
    // A byte never takes less than itself on the wire, so the first cut loses nothing that fits;
    // each further cut drops at least the excess.
    std::string out = text::cutToBytes(value, maxBytes);
    // Each pass scales the length by maxBytes / size, which is below 1 here, so the text shrinks
    // until it fits. Ten quote characters with maxBytes 10 measure 20, are cut to 5 and then
    // measure 10. Empty text measures 0 and ends the loop before size() - 1 could wrap round.
    for (std::size_t size = textWireBytes(out); size > maxBytes; size = textWireBytes(out))
        out = text::cutToBytes(out, std::min(out.size() - 1, out.size() * maxBytes / size));
    return out;
}

Json encode(const Block &block) {
    // The branch is chosen at compile time from the alternative's type, so a branch may use fields
    // that the other alternatives lack.
    return std::visit(
        [](const auto &v) -> Json {
            using T = std::decay_t<decltype(v)>;
            Json j = Json::object();
            if constexpr (std::is_same_v<T, Block::Text>) {
                j["type"] = "text";
                j["text"] = v.text;
            } else if constexpr (std::is_same_v<T, ToolUse>) {
                j["type"] = "tool_use";
                j["id"] = v.id;
                j["name"] = v.name;
                j["input"] = objectOrEmpty(v.inputJSON);
            } else if constexpr (std::is_same_v<T, Block::ToolResult>) {
                j["type"] = "tool_result";
                j["tool_use_id"] = v.id;
                j["content"] = v.content;
            } else if constexpr (std::is_same_v<T, Block::ToolError>) {
                j["type"] = "tool_result";
                j["tool_use_id"] = v.id;
                j["content"] = v.content;
                // Errors share the "tool_result" type with ordinary results; this flag is what
                // tells them apart on the wire.
                j["is_error"] = true;
            } else if constexpr (std::is_same_v<T, Block::Thinking>) {
                j["type"] = "thinking";
                j["thinking"] = v.text;
                j["signature"] = v.signature;
            } else if constexpr (std::is_same_v<T, Block::RedactedThinking>) {
                j["type"] = "redacted_thinking";
                j["data"] = v.data;
            } else if constexpr (std::is_same_v<T, Block::ProviderState>) {
                j["type"] = "provider_state";
                j["provider"] = v.provider;
                auto data = parseStructured(v.dataJSON);
                // State that does not parse falls back to an array, unlike tool input, which falls
                // back to an object.
                j["data"] = data ? std::move(*data) : Json::array();
            } else if constexpr (std::is_same_v<T, Block::ServerToolUse>) {
                j["type"] = "server_tool_use";
                j["id"] = v.id;
                j["name"] = v.name;
                j["input"] = objectOrEmpty(v.inputJSON);
            } else {
                // A new alternative in Block without a branch of its own stops the build here
                // instead of being written as a server tool result.
                static_assert(std::is_same_v<T, Block::ServerToolResult>);
                // The block holds the complete object, "type" included, so it replaces j instead
                // of filling it.
                j = objectOrEmpty(v.json);
            }
            return j;
        },
        block.value());
}

Json encode(const ChatMessage &message) {
    Json content = Json::array();
    for (const auto &block : message.content)
        content.push_back(encode(block));
    Json j = Json::object();
    j["role"] = std::string(roleName(message.role));
    j["content"] = std::move(content);
    return j;
}

Json encode(const std::vector<ChatMessage> &messages) {
    Json array = Json::array();
    for (const auto &message : messages)
        array.push_back(encode(message));
    return array;
}

Json encode(const ToolDef &tool) {
    // A raw definition takes the place of the whole tool: name, description and schema are then
    // ignored.
    if (tool.rawJSON) return objectOrEmpty(*tool.rawJSON);
    Json j = Json::object();
    j["name"] = tool.name;
    j["description"] = tool.description;
    j["input_schema"] = objectOrEmpty(tool.inputSchemaJSON);
    return j;
}

Json encode(const std::vector<ToolDef> &tools) {
    Json array = Json::array();
    for (const auto &tool : tools)
        array.push_back(encode(tool));
    return array;
}

std::vector<Block> sanitizeServerBlocks(const std::vector<Block> &blocks) {
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    // Two positions are enough to judge every block: a use has a result after it exactly when the
    // last result lies beyond it, and a result has a use before it exactly when the first use
    // precedes it. The maximum value marks "not found" and cannot be a real index.
    std::size_t firstUse = none;
    std::size_t lastResult = none;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].kind() == Block::Kind::serverToolUse && firstUse == none) firstUse = i;
        if (blocks[i].kind() == Block::Kind::serverToolResult) lastResult = i;
    }
    std::vector<Block> kept;
    kept.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto kind = blocks[i].kind();
        // For the kinds result, use, text, result, use, firstUse is 1 and lastResult is 3. The
        // result at 0 and the use at 4 are dropped; the three between them stay in order.
        if (kind == Block::Kind::serverToolUse && (lastResult == none || lastResult < i)) continue;
        if (kind == Block::Kind::serverToolResult && (firstUse == none || firstUse > i)) continue;
        kept.push_back(blocks[i]);
    }
    return kept;
}

bool hasUnresolvedServerToolUse(const std::vector<Block> &blocks) {
    // Only the last block counts; a use followed by anything else gives false, even when no result
    // follows it.
    return !blocks.empty() && blocks.back().kind() == Block::Kind::serverToolUse;
}

bool hasServerToolResult(const std::vector<Block> &blocks) {
    return std::any_of(blocks.begin(), blocks.end(),
                       [](const Block &b) { return b.kind() == Block::Kind::serverToolResult; });
}

std::vector<Block> decodeContent(const nlohmann::json &objects) {
    std::vector<Block> blocks;
    if (!objects.is_array()) return blocks;
    for (const auto &object : objects) {
        if (!object.is_object()) continue;
        auto typeIt = object.find("type");
        if (typeIt == object.end() || !typeIt->is_string()) continue;
        const std::string type = typeIt->get<std::string>();
        // Gives a pointer into the object being read, or null, so callers handle a missing key and
        // a value of the wrong type in one test.
        auto str = [&object](const char *key) -> const Json * {
            auto it = object.find(key);
            return it != object.end() && it->is_string() ? &*it : nullptr;
        };
        if (type == "text") {
            if (const Json *text = str("text")) blocks.push_back(Block::text(text->get<std::string>()));
        } else if (type == "tool_use" || type == "server_tool_use") {
            const Json *id = str("id");
            const Json *name = str("name");
            // The id and name are both required, whereas a missing or scalar input only becomes
            // "{}".
            if (!id || !name) continue;
            if (type == "tool_use")
                blocks.push_back(
                    Block::toolUse(id->get<std::string>(), name->get<std::string>(), inputText(object)));
            else
                blocks.push_back(Block::serverToolUse(id->get<std::string>(), name->get<std::string>(),
                                                      inputText(object)));
        } else if (type == "thinking") {
            // Unlike the other kinds, a thinking object always gives a block; missing text or
            // signature is read as empty.
            blocks.push_back(
                Block::thinking(stringOr(object, "thinking", ""), stringOr(object, "signature", "")));
        } else if (type == "redacted_thinking") {
            if (const Json *data = str("data"))
                blocks.push_back(Block::redactedThinking(data->get<std::string>()));
        } else if (type == "provider_state") {
            const Json *provider = str("provider");
            auto data = object.find("data");
            // The same shapes are accepted as in parseStructured, so scalar data gives no block.
            if (!provider || data == object.end() || !(data->is_object() || data->is_array())) continue;
            blocks.push_back(Block::providerState(provider->get<std::string>(), compactJSON(*data)));
        } else if (endsWith(type, "_tool_result")) {
            // The entire object is kept as text so that encode can write it back. The suffix
            // starts with an underscore: "web_search_tool_result" matches, while plain
            // "tool_result" does not and gives no block.
            blocks.push_back(Block::serverToolResult(compactJSON(object)));
        }
    }
    return blocks;
}

} // namespace brevane::Agent
