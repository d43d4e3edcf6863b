#pragma once
// The lean loop's steps, for its run and its tests: the stop tool, tool execution, citations and
// context control (operating text, sizes, the prior-history pick, compaction). Not a contract for
// other callers; they use AgentLoop. Pure functions apart from execute and runOne, which call
// the executor (read-class calls of one reply concurrently, on their own threads).
#include "Brevane/agent/Agent.hpp"
#include "Brevane/agent/AgentAuthority.hpp"
#include "Brevane/agent/AgentLoop.hpp"
#include "Brevane/agent/AgentModelClient.hpp"
#include "Brevane/agent/AgentRun.hpp"
#include "Brevane/agent/AgentToolOutcome.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevane::AgentLoopInternal {

// The stop tool offered after the caller's tools.
AgentRuntimeTool stopTool();

// Tool execution: read-class calls concurrently, then the others one at a time; results in
// the order of the uses. `outsideText`: the context the model asked for the calls from held
// outside text; each executor call is told so.
std::vector<std::pair<Agent::ToolUse, AgentToolOutcome>>
execute(const std::vector<Agent::ToolUse> &uses, const std::map<std::string, AgentRuntimeTool> &toolsByName,
        const AgentLoop::Request &request, const std::string &runID, const AgentToolExecutor &executor,
        bool outsideText = false);
AgentToolOutcome runOne(const Agent::ToolUse &use, const std::map<std::string, AgentRuntimeTool> &toolsByName,
                        const AgentLoop::Request &request, const std::string &runID,
                        const AgentToolExecutor &executor, bool outsideText = false);
// The toolResult (success) or toolError block of one outcome, cut to maxBytes characters.
Agent::Block resultBlock(const std::string &toolUseID, const AgentToolOutcome &outcome,
                         std::int64_t maxBytes);
// Ids cited as "[id]", each once, ascending.
std::vector<std::string> citedIDs(std::string_view text, const std::vector<std::string> &ids);
// The text without the markers of the known ids, tidied and trimmed.
std::string stripCitations(std::string_view text, const std::set<std::string> &known);

// Context control.
std::string system(std::string_view domainPrompt, const AgentAuthority &authority);
std::int64_t blockBytes(const std::vector<Agent::Block> &blocks);
std::vector<Agent::ChatMessage> recentHistory(const std::vector<Agent::ChatMessage> &messages,
                                              std::int64_t maxMessages, std::int64_t maxBytes);
std::vector<Agent::ChatMessage> compact(const std::vector<Agent::ChatMessage> &messages,
                                        const std::map<std::string, AgentEvidence> &evidence,
                                        const std::map<std::string, AgentActionReceipt> &receipts,
                                        std::int64_t maxEvidenceCharacters, std::string_view userRequest);

} // namespace brevane::AgentLoopInternal
