#pragma once
// The relationship agent's tool catalogue: every tool's name, description and input schema,
// the tools a run offers, and the effect class the runtime checks for each. Immutable after
// first use (built once, thread-safe); safe from any thread.
#include "Brevane/agent/Agent.hpp"
#include "Brevane/agent/AgentAuthority.hpp"

#include <string_view>
#include <vector>

namespace brevane::KivRelationshipIntelligence {

// All 25 definitions in catalogue order, retired ones included (the dispatcher still knows
// their names); none has rawJSON.
const std::vector<Agent::ToolDef> &tools();
// events, then free_slots.
const std::vector<Agent::ToolDef> &calendarTools();
// Run by the model provider, at most five searches a request; no executor here.
Agent::ToolDef webSearchTool();

// What a run offers: the catalogue without its retired names, then the calendar tools when a
// calendar is connected, then web search last (14 or 12 definitions).
std::vector<Agent::ToolDef> tools(bool calendarConnected);
// The same, each with the effect of its name.
std::vector<AgentRuntimeTool> agentRuntimeTools(bool calendarConnected);
// The effect of a tool by name; readOnly for a name it does not know.
AgentToolEffect toolEffect(std::string_view name);

} // namespace brevane::KivRelationshipIntelligence
