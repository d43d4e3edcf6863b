#pragma once
// The relay's wire form (Anthropic Messages) of conversations and tools, the pairing rules for
// server-side tool blocks, and the reader of content-block objects. Pure functions that never
// throw: JSON held as text that does not parse degrades to an empty object or array.
// The same encoding is the yardstick of the loops' context sizes.
#include "Brevane/agent/Agent.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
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

// The bytes `text` takes inside a JSON string on the wire (escapes counted, quotes not), so the
// sizes of two texts add up to the size of the two joined.
std::size_t textWireBytes(std::string_view text);
// The longest prefix of `text`, cut between code points, that takes at most maxBytes on the wire.
std::string prefixFittingWire(std::string_view text, std::size_t maxBytes);

} // namespace brevane::Agent
