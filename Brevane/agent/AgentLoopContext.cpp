// What the model sees in a lean-loop run: the operating text, context sizes, the prior-history
// pick and compaction.
#include "Brevane/agent/AgentLoopInternal.hpp"

#include "Brevane/agent/AgentPrompts.hpp"
#include "Brevane/agent/AgentWire.hpp"
#include "Brevane/foundation/Text.hpp"

#include <algorithm>

namespace brevane::AgentLoopInternal {
namespace {

constexpr std::size_t kMaxRequestBytes = 4000;

} // namespace

// Sorting makes the text independent of the order in which the capabilities are held, so grants
// "b" and "a" read "a, b". Fixed phrases stand in for an empty grant list or an empty scope, so
// neither place is left blank for the model.
std::string system(std::string_view domainPrompt, const AgentAuthority &authority) {
    std::vector<std::string> granted;
    for (auto capability : authority.capabilities)
        granted.emplace_back(rawValue(capability));
    std::sort(granted.begin(), granted.end()); // byte order of UTF-8 is code-point order
    std::string out(domainPrompt);
    out += AgentPrompts::loopOperatingText;
    out += granted.empty() ? std::string(AgentPrompts::loopNoCapability) : text::join(granted, ", ");
    out += ".\nScope: ";
    out += authority.scope.empty() ? std::string(AgentPrompts::loopDefaultScope) : authority.scope;
    return out;
}

// Sizes are those of the encoded JSON, so keys, quotes and escapes count as well as the text;
// recentHistory compares such sums with its byte limit.
std::int64_t blockBytes(const std::vector<Agent::Block> &blocks) {
    std::int64_t total = 0;
    for (const auto &block : blocks)
        total += static_cast<std::int64_t>(Agent::compactJSON(Agent::encode(block)).size());
    return total;
}

// Walks back from the newest message in groups and stops at the first group that does not fit, so
// the result is an unbroken tail in the original order. For question, answer, question, answer and
// a limit of 3 messages, only the last pair is taken, as a second would make 4.
std::vector<Agent::ChatMessage> recentHistory(const std::vector<Agent::ChatMessage> &messages,
                                              std::int64_t maxMessages, std::int64_t maxBytes) {
    if (maxMessages < 1 || maxBytes < 1 || messages.empty()) return {};
    using Role = Agent::ChatMessage::Role;
    std::size_t end = messages.size();
    std::int64_t taken = 0;
    std::int64_t bytes = 0;
    bool tookAny = false;
    while (end >= 1 && taken < maxMessages) {
        // A question with its answer is never split.
        const bool pair =
            end >= 2 && messages[end - 1].role == Role::assistant && messages[end - 2].role == Role::user;
        const std::size_t size = pair ? 2 : 1;
        if (taken + static_cast<std::int64_t>(size) > maxMessages) break;
        std::int64_t groupBytes = 0;
        for (std::size_t i = end - size; i < end; ++i)
            groupBytes += blockBytes(messages[i].content);
        // The first group is taken whatever its size: with a limit of 12000 bytes a newest pair of
        // 15000 is kept alone, rather than leaving no history.
        if (tookAny && bytes + groupBytes > maxBytes) break;
        end -= size;
        taken += static_cast<std::int64_t>(size);
        bytes += groupBytes;
        tookAny = true;
    }
    return {messages.begin() + static_cast<std::ptrdiff_t>(end), messages.end()};
}

std::vector<Agent::ChatMessage> compact(const std::vector<Agent::ChatMessage> &messages,
                                        const std::map<std::string, AgentEvidence> &evidence,
                                        const std::map<std::string, AgentActionReceipt> &receipts,
                                        std::int64_t maxEvidenceCharacters, std::string_view userRequest) {
    if (messages.size() < 7) return messages;
    // The size test above guarantees at least 7 messages, so stepping back one more below cannot
    // pass the front. From 10 messages, indexes 4 to 9 are kept, or 3 to 9 when message 4 holds
    // tool results.
    std::size_t start = messages.size() - 6;
    const auto holdsToolResults = [](const Agent::ChatMessage &message) {
        return std::any_of(message.content.begin(), message.content.end(), [](const Agent::Block &b) {
            return b.kind() == Agent::Block::Kind::toolResult || b.kind() == Agent::Block::Kind::toolError;
        });
    };
    // Tool results keep the assistant message that made their calls.
    if (holdsToolResults(messages[start])) start = messages.size() - 7;

    // std::map iterates by id in UTF-8 byte order, which is code-point order.
    std::vector<std::string> lines;
    lines.reserve(std::max(evidence.size(), receipts.size()));
    for (const auto &[id, item] : evidence)
        lines.push_back("- [" + id + "] " + item.source + ": " + item.summary);
    std::string evidenceText = lines.empty() ? std::string("- none") : text::join(lines, "\n");
    // Only the evidence list is cut; receipts go in whole. The clamp keeps a negative limit from
    // turning into a huge unsigned length.
    evidenceText = text::prefix(evidenceText,
                                static_cast<std::size_t>(std::max<std::int64_t>(maxEvidenceCharacters, 0)));
    lines.clear();
    for (const auto &[id, receipt] : receipts)
        lines.push_back("- [" + id + "] " + receipt.summary);
    const std::string receiptText = lines.empty() ? std::string("- none") : text::join(lines, "\n");

    std::vector<Agent::ChatMessage> out;
    out.reserve(messages.size() - start + 1);
    // The question is among the dropped turns; the summary keeps it, cut to a bounded length.
    std::string request;
    if (!userRequest.empty()) {
        // A plain ASCII question of 5000 bytes keeps its first 4000 and gets the cut notice; one
        // of exactly 4000 stays whole without it.
        request = std::string(AgentPrompts::compactedRequestLabel) +
                  text::prefixFittingBytes(userRequest, kMaxRequestBytes);
        if (userRequest.size() > kMaxRequestBytes) request += AgentPrompts::compactedRequestCut;
        request += "\n";
    }
    out.push_back(Agent::ChatMessage::user(std::string(AgentPrompts::loopCompactedHeading) + request +
                                           std::string(AgentPrompts::loopEvidenceLabel) + evidenceText +
                                           std::string(AgentPrompts::loopReceiptsLabel) + receiptText));
    out.insert(out.end(), messages.begin() + static_cast<std::ptrdiff_t>(start), messages.end());
    return out;
}

} // namespace brevane::AgentLoopInternal
