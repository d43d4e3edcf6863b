#pragma once
// The flat transcript form: a whole conversation as labelled plain-text lines for a model that is
// reached without native tool use, and the reader of its plain-text reply, in which a tool call
// is one fenced JSON call of the text protocol. Pure; never fail.
#include "Brevane/agent/Agent.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brevane::Agent {

std::string flatten(std::string_view system, const std::vector<ChatMessage> &messages,
                    std::string_view userLabel, std::string_view assistantLabel);

// Exactly one block: a tool use "cli-<round>" for a reply holding a fenced call (prose around
// the fence is dropped), else the whole reply trimmed as text.
std::vector<Block> parseFlatResponse(std::string_view reply, std::int64_t round);

} // namespace brevane::Agent
