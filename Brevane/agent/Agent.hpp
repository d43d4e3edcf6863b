#pragma once
// The conversation records every model feature speaks in: messages of the user and the
// assistant, their typed content blocks, the tools offered to the model and its tool calls.
// Plain values, freely copied; thread-safe as values are.
//
// Two JSON forms exist and must never be mixed: the stored form below (block "type" is the
// case name, e.g. "toolUse") used in checkpoint files, and the relay wire form in AgentWire.hpp
// (Anthropic Messages names, e.g. "tool_use").
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brevane {

// Token counts of one model reply. No arithmetic: the loops keep their own totals.
struct AgentTokenUsage {
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cacheReadTokens = 0;
    std::int64_t cacheWriteTokens = 0;

    bool operator==(const AgentTokenUsage &) const = default;
};

void to_json(nlohmann::json &j, const AgentTokenUsage &usage);
void from_json(const nlohmann::json &j, AgentTokenUsage &usage); // throws json::DecodeError

namespace Agent {

// A call of one of the application's tools by the model. inputJSON is "{}" when it has none.
struct ToolUse {
    std::string id;
    std::string name;
    std::string inputJSON;

    bool operator==(const ToolUse &) const = default;
};

// One content block: nine cases, in the order used everywhere (Kind's values follow it).
class Block {
  public:
    struct Text {
        std::string text;
        bool operator==(const Text &) const = default;
    };
    struct ToolResult {
        std::string id;
        std::string content;
        bool operator==(const ToolResult &) const = default;
    };
    struct ToolError {
        std::string id;
        std::string content; // the failure text
        bool operator==(const ToolError &) const = default;
    };
    struct Thinking {
        std::string text;
        std::string signature;
        bool operator==(const Thinking &) const = default;
    };
    struct RedactedThinking {
        std::string data;
        bool operator==(const RedactedThinking &) const = default;
    };
    struct ProviderState {
        std::string provider;
        std::string dataJSON; // JSON text
        bool operator==(const ProviderState &) const = default;
    };
    struct ServerToolUse {
        std::string id;
        std::string name;
        std::string inputJSON; // JSON text
        bool operator==(const ServerToolUse &) const = default;
    };
    struct ServerToolResult {
        std::string json; // the whole result block as JSON text
        bool operator==(const ServerToolResult &) const = default;
    };

    enum class Kind {
        text,
        toolUse,
        toolResult,
        toolError,
        thinking,
        redactedThinking,
        providerState,
        serverToolUse,
        serverToolResult
    };
    // Alternatives in Kind order, so index() == Kind.
    using Value = std::variant<Text, ToolUse, ToolResult, ToolError, Thinking, RedactedThinking,
                               ProviderState, ServerToolUse, ServerToolResult>;

    Block() = default;                                // an empty text block
    Block(Value value) : m_value(std::move(value)) {} // NOLINT(google-explicit-constructor)

    static Block text(std::string text) { return Block(Text{std::move(text)}); }
    static Block toolUse(ToolUse use) { return Block(std::move(use)); }
    static Block toolUse(std::string id, std::string name, std::string inputJSON) {
        return Block(ToolUse{std::move(id), std::move(name), std::move(inputJSON)});
    }
    static Block toolResult(std::string id, std::string content) {
        return Block(ToolResult{std::move(id), std::move(content)});
    }
    static Block toolError(std::string id, std::string content) {
        return Block(ToolError{std::move(id), std::move(content)});
    }
    static Block thinking(std::string text, std::string signature) {
        return Block(Thinking{std::move(text), std::move(signature)});
    }
    static Block redactedThinking(std::string data) { return Block(RedactedThinking{std::move(data)}); }
    static Block providerState(std::string provider, std::string dataJSON) {
        return Block(ProviderState{std::move(provider), std::move(dataJSON)});
    }
    static Block serverToolUse(std::string id, std::string name, std::string inputJSON) {
        return Block(ServerToolUse{std::move(id), std::move(name), std::move(inputJSON)});
    }
    static Block serverToolResult(std::string json) { return Block(ServerToolResult{std::move(json)}); }

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    const Value &value() const { return m_value; }
    // The payload when the block is of that case, else nullptr.
    template <class T> const T *as() const { return std::get_if<T>(&m_value); }

    bool operator==(const Block &) const = default;

  private:
    Value m_value;
};

// The stored-form "type" word of a case ("toolUse", ...).
std::string_view caseName(Block::Kind kind);

struct ChatMessage {
    enum class Role { user, assistant };

    Role role = Role::user;
    std::vector<Block> content;

    // A message of that role holding exactly one text block with the string unchanged.
    static ChatMessage user(std::string text);
    static ChatMessage assistant(std::string text);

    bool operator==(const ChatMessage &) const = default;
};

std::string_view roleName(ChatMessage::Role role); // "user" / "assistant"

// A tool offered to the model. rawJSON, when present, is a complete definition sent in place of
// the other three fields (tools the model host defines, such as its web search).
// No stored form and no equality.
struct ToolDef {
    std::string name;
    std::string description;
    std::string inputSchemaJSON = "{}";
    std::optional<std::string> rawJSON;

    ToolDef(std::string name_, std::string description_, std::string inputSchemaJSON_)
        : name(std::move(name_)), description(std::move(description_)),
          inputSchemaJSON(std::move(inputSchemaJSON_)) {}
    // A host-defined tool: empty description, schema "{}".
    static ToolDef raw(std::string name, std::string rawJSON);
};

// Tool input nested deeper than json::maxNesting is never read: message text can induce it, and
// a deep value would exhaust the stack of every recursive walk (canonical keys, the wire form).
// The loops put "{}" in its place in the conversation and answer the call with a failed outcome
// carrying AgentPrompts::tooDeepInput, without running it.
bool toolInputTooDeep(std::string_view inputJSON);
// The blocks with the input of every too-deep toolUse and serverToolUse replaced by "{}".
std::vector<Block> boundToolInputs(std::vector<Block> blocks);

// Result of the stream reader: the reply's blocks in order and its usage when reported.
struct StreamResult {
    std::vector<Block> blocks;
    std::optional<AgentTokenUsage> usage;
};

// The stream reader's own failure; what() is the user-facing message.
struct StreamError : std::runtime_error {
    using std::runtime_error::runtime_error;
    std::string message() const { return what(); }
};

// Stored JSON form (checkpoint files). Decoding throws json::DecodeError for an unknown block
// type, a missing or non-string key the case needs, or a bad role; unknown keys are ignored.
void to_json(nlohmann::json &j, const ToolUse &use);
void from_json(const nlohmann::json &j, ToolUse &use);
void to_json(nlohmann::json &j, const Block &block);
nlohmann::json toStored(const Block &block);
Block blockFromStored(const nlohmann::json &j);
void to_json(nlohmann::json &j, const ChatMessage &message);
void from_json(const nlohmann::json &j, ChatMessage &message);
void to_json(nlohmann::json &j, ChatMessage::Role role);
void from_json(const nlohmann::json &j, ChatMessage::Role &role);

} // namespace Agent
} // namespace brevane
