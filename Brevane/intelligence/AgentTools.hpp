#pragma once
// The corpus tools a model calls through the fenced-call protocol: the tool definitions, the
// instruction texts and the person-scoped permission rule. Pure functions and immutable
// constants; safe from any thread.
#include "Brevane/agent/Agent.hpp"
#include "Brevane/agent/AgentToolCall.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brevane::AgentTools {

// The 11 definitions, in order, built once.
const std::vector<Agent::ToolDef> &defs();
std::vector<Agent::ToolDef> definitions(bool personScoped);
const std::set<std::string> &personScopedNames();
// Person-scoped: calls with a group are refused, otherwise only the scoped tools are allowed.
bool isPermitted(const Call &call, bool personScoped);

// The instruction texts for a system prompt.
const std::string &instructions();
const std::string &personInstructions();

} // namespace brevane::AgentTools
