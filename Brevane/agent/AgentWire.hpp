#pragma once
// The relay's wire form (Anthropic Messages) of conversations and tools, the pairing rules for
// server-side tool blocks, and the reader of content-block objects. Pure functions that never
// throw: JSON held as text that does not parse degrades to an empty object or array.
// The same encoding is the yardstick of the loops' context sizes.
#include "Brevane/agent/Agent.hpp"

#include <nlohmann/json.hpp>
#include <vector>

namespace brevane::Agent {

nlohmann::json encode(const Block &block);
nlohmann::json encode(const ChatMessage &message);
nlohmann::json encode(const std::vector<ChatMessage> &messages); // always an array
nlohmann::json encode(const ToolDef &tool);
nlohmann::json encode(const std::vector<ToolDef> &tools); // always an array

// Drops a serverToolUse with no serverToolResult after it and a serverToolResult with no
// serverToolUse before it; pairing is by position only.
std::vector<Block> sanitizeServerBlocks(const std::vector<Block> &blocks);
// True when the list is non-empty and ends with a serverToolUse.
bool hasUnresolvedServerToolUse(const std::vector<Block> &blocks);
// True when the model host's own tool (a web search) returned something: text from outside.
bool hasServerToolResult(const std::vector<Block> &blocks);

// Content-block objects in the relay's form to blocks; objects that give no block are left out.
std::vector<Block> decodeContent(const nlohmann::json &objects);

// Compact UTF-8 JSON of a value (invalid UTF-8 replaced), as sent and as measured.
std::string compactJSON(const nlohmann::json &value);

} // namespace brevane::Agent
