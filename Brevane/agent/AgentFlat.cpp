/*
 * Turns a conversation into one plain-text prompt and reads the plain-text answer back into
 * blocks, so a model without native tool calls can still take turns in it. flatten writes the
 * system text, labelled entries for the visible blocks and a closing instruction;
 * parseFlatResponse makes either a tool use or a text block from the reply. Neither keeps state,
 * so the caller passes the whole conversation every time.
 */
#include "Brevane/agent/AgentFlat.hpp"

#include "Brevane/agent/AgentToolCall.hpp"
#include "Brevane/foundation/Text.hpp"

namespace brevane::Agent {

std::string flatten(std::string_view system, const std::vector<ChatMessage> &messages,
                    std::string_view userLabel, std::string_view assistantLabel) {
    std::string out(system);
    out += "\n\nOur conversation so far:";
    // The newline goes in front of each entry, and parts that are not given stay empty. With the
    // label "Coach" and the text "Hi", the text case below adds a new line reading "[Coach] Hi".
    auto line = [&out](std::string_view a, std::string_view b = {}, std::string_view c = {},
                       std::string_view d = {}) {
        out += '\n';
        out += a;
        out += b;
        out += c;
        out += d;
    };
    for (const auto &message : messages) {
        const std::string_view label =
            message.role == ChatMessage::Role::assistant ? assistantLabel : userLabel;
        for (const auto &block : message.content) {
            std::visit(
                [&](const auto &v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, Block::Text>) {
                        line("[", label, "] ", v.text);
                    } else if constexpr (std::is_same_v<T, ToolUse>) {
                        line("[You called a tool] ", v.name, " ", v.inputJSON);
                    } else if constexpr (std::is_same_v<T, Block::ToolResult>) {
                        line("[Tool result]");
                        line(v.content);
                    } else if constexpr (std::is_same_v<T, Block::ToolError>) {
                        line("[Tool error]");
                        line(v.content);
                    } else if constexpr (std::is_same_v<T, Block::ServerToolUse>) {
                        line("[You used ", v.name, "]");
                    }
                    // Reasoning, provider state and server results are not shown to the model.
                },
                block.value());
        }
    }
    out +=
        "\n\nReply as the coach to my last message — or call a tool if you still need evidence. Plain text, "
        "no headings.";
    return out;
}

std::vector<Block> parseFlatResponse(std::string_view reply, std::int64_t round) {
    auto call = AgentTools::parseCall(reply);
    auto body = AgentTools::rawCallBody(reply);
    // Both readers must succeed: the parse supplies the tool name, while the input is passed on as
    // the raw body. Round 3 gives the id "cli-3".
    if (call && body) return {Block::toolUse("cli-" + std::to_string(round), call->tool, *body)};
    return {Block::text(text::trim(reply))};
}

} // namespace brevane::Agent
