// What the model sees in a checkpointed run: the operating contract, size measures, compaction
// of long histories and the result block of a tool call.
#include "Brevane/agent/AgentRuntimeInternal.hpp"

#include "Brevane/agent/AgentPrompts.hpp"
#include "Brevane/agent/AgentWire.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

#include <algorithm>

namespace brevane::AgentRuntimeInternal {
namespace {

// Builds what the model reads: the system prompt, the shortened history and the JSON answer to a
// tool call. When a conversation grows too large, compact replaces its older messages with one
// user message rebuilt from the checkpoint's job, evidence and receipts, and keeps the recent
// messages as they were. Nothing here changes the checkpoint; the run loop stores the compacted
// list itself.
constexpr std::size_t kMaxRequestBytes = 4000;

bool holdsToolResult(const Agent::ChatMessage &message) {
    return std::any_of(message.content.begin(), message.content.end(), [](const Agent::Block &block) {
        return block.kind() == Agent::Block::Kind::toolResult ||
               block.kind() == Agent::Block::Kind::toolError;
    });
}

} // namespace

std::string_view contract() { return AgentPrompts::runtimeContract; }

std::string system(std::string_view domainPrompt, const AgentAuthority &authority) {
    std::vector<std::string> granted;
    for (auto capability : authority.capabilities)
        granted.emplace_back(rawValue(capability));
    // Sorting keeps the prompt text independent of the order in which the capabilities are held.
    std::sort(granted.begin(), granted.end());
    std::string out(domainPrompt);
    out += AgentPrompts::runtimeContract;
    out += granted.empty() ? std::string(AgentPrompts::runtimeNoCapability) : text::join(granted, ", ");
    out += ".\nScope: ";
    out += authority.scope.empty() ? std::string(AgentPrompts::runtimeDefaultScope) : authority.scope;
    return out;
}

std::int64_t blockBytes(const std::vector<Agent::Block> &blocks) {
    // The blocks are measured inside an assistant message, so the size includes the JSON around
    // them and not just their text.
    const std::vector<Agent::ChatMessage> reply{
        Agent::ChatMessage{Agent::ChatMessage::Role::assistant, blocks}};
    return static_cast<std::int64_t>(Agent::compactJSON(Agent::encode(reply)).size());
}

std::vector<Agent::ChatMessage> compact(const AgentRuntimeCheckpoint &checkpoint, std::int64_t recentCount,
                                        std::int64_t maxEvidenceCharacters) {
    const auto &messages = checkpoint.messages;
    const auto n = static_cast<std::int64_t>(messages.size());
    // A decoded budget may hold any value; keeping fewer than one message would index past the end.
    recentCount = std::max<std::int64_t>(recentCount, 1);
    if (recentCount >= n) return messages;
    // With 10 messages and 4 to keep, start is 6; if message 6 holds tool results, start becomes 5
    // and five messages stay. The return above guarantees start is at least 1, so the step back
    // cannot underflow.
    auto start = static_cast<std::size_t>(n - recentCount);
    // A kept tool result never loses the assistant message that made its call.
    if (holdsToolResult(messages[start])) --start;

    std::vector<std::string> lines;
    // Facts come from the checkpoint's maps, not from the dropped messages, so a second compaction
    // loses nothing by discarding the first one's state message.
    for (const auto &[id, item] : checkpoint.evidence)
        lines.push_back("- [" + id + "] " + item.source + ": " + item.summary);
    const std::string evidenceText = lines.empty() ? std::string("- none") : text::join(lines, "\n");
    lines.clear();
    for (const auto &[id, receipt] : checkpoint.receipts)
        lines.push_back("- [" + id + "] " + receipt.summary);
    const std::string receiptText = lines.empty() ? std::string("- none") : text::join(lines, "\n");

    std::string state(AgentPrompts::compactedHeading);
    state += "\n";
    // The user's own words outlive the turns that held them; the goal may have been rewritten.
    if (!checkpoint.originalRequest.empty()) {
        state += AgentPrompts::compactedRequestLabel;
        state += text::prefixFittingBytes(checkpoint.originalRequest, kMaxRequestBytes);
        if (checkpoint.originalRequest.size() > kMaxRequestBytes) state += AgentPrompts::compactedRequestCut;
        state += "\n";
    }
    state += jobSummary(checkpoint.job);
    state += "\nEvidence:\n";
    state += bounded(evidenceText, maxEvidenceCharacters);
    state += "\nAction receipts:\n";
    // Receipts get half the evidence allowance: a limit of 8000 gives evidence 8000 bytes and
    // receipts 4000.
    state += bounded(receiptText, maxEvidenceCharacters / 2);
    state += "\n";
    state += AgentPrompts::compactedClosingLine;

    std::vector<Agent::ChatMessage> out;
    out.reserve(messages.size() - start + 1);
    // The state goes first, as a user message, so the kept turns follow it in their old order.
    out.push_back(Agent::ChatMessage::user(std::move(state)));
    out.insert(out.end(), messages.begin() + static_cast<std::ptrdiff_t>(start), messages.end());
    return out;
}

Agent::Block resultBlock(const std::string &toolUseID, const AgentToolOutcome &outcome,
                         std::int64_t maxBytes) {
    json::OrderedJson content = json::OrderedJson::object();
    content["status"] = std::string(rawValue(outcome.status));
    // maxBytes limits the summary alone; the ids and the JSON around them come on top.
    content["summary"] = bounded(outcome.summary, maxBytes);
    // These ids are what the model must quote in finish, which refuses ids the checkpoint does not
    // hold.
    content["evidenceIDs"] = json::OrderedJson::array();
    for (const auto &item : outcome.evidence)
        content["evidenceIDs"].push_back(item.id);
    if (outcome.receipt) content["receiptID"] = outcome.receipt->id;
    std::string text = json::write(content);
    // Only a failed outcome is sent as a tool error. A blocked one, such as a pending call, goes
    // out as an ordinary result whose status field tells the model.
    if (outcome.status == AgentToolStatus::failed) return Agent::Block::toolError(toolUseID, std::move(text));
    return Agent::Block::toolResult(toolUseID, std::move(text));
}

} // namespace brevane::AgentRuntimeInternal
