// Tool execution and citations of the lean loop.
#include "Brevane/agent/AgentLoopInternal.hpp"

#include "Brevane/agent/AgentPrompts.hpp"
#include "Brevane/foundation/Text.hpp"

#include <system_error>
#include <thread>

namespace brevane::AgentLoopInternal {
namespace {

AgentToolOutcome notRun() {
    return AgentToolOutcome::failed(std::string(AgentPrompts::toolDidNotRun), false);
}

// The executor must not throw; one that does anyway leaves its slot empty ("did not run")
// instead of tearing down the process from a worker thread.
std::optional<AgentToolOutcome> guarded(const Agent::ToolUse &use,
                                        const std::map<std::string, AgentRuntimeTool> &toolsByName,
                                        const AgentLoop::Request &request, const std::string &runID,
                                        const AgentToolExecutor &executor, bool outsideText) {
    try {
        return runOne(use, toolsByName, request, runID, executor, outsideText);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

std::vector<std::pair<Agent::ToolUse, AgentToolOutcome>>
execute(const std::vector<Agent::ToolUse> &uses, const std::map<std::string, AgentRuntimeTool> &toolsByName,
        const AgentLoop::Request &request, const std::string &runID, const AgentToolExecutor &executor,
        bool outsideText) {
    // Sized once and not resized while threads run, so each element keeps its address and needs no
    // lock; the index ties an outcome to its use, whatever order the threads finish in.
    std::vector<std::optional<AgentToolOutcome>> slots(uses.size());
    // An unknown name counts as not read and so goes to the serial phase, where runOne answers it
    // with a failed outcome.
    auto isRead = [&toolsByName](const Agent::ToolUse &use) {
        auto tool = toolsByName.find(use.name);
        return tool != toolsByName.end() && tool->second.effect.isReadClass();
    };

    // Concurrent phase: every read of the reply at once; each thread writes only its own slot.
    {
        std::vector<std::jthread> workers;
        workers.reserve(uses.size());
        for (std::size_t i = 0; i < uses.size(); ++i) {
            if (!isRead(uses[i])) continue;
            // The index is captured by value because the loop moves on while the thread runs;
            // everything else may be a reference, since the block joins its threads before
            // leaving.
            auto work = [&, i] {
                slots[i] = guarded(uses[i], toolsByName, request, runID, executor, outsideText);
            };
            try {
                // Passes a copy of the closure, which leaves the original usable in the handler.
                workers.emplace_back(work);
            } catch (const std::system_error &) {
                work(); // no thread to be had: this read runs here rather than failing the run
            }
        }
    } // joins every worker before any write starts

    // Serial phase, in the model's order.
    for (std::size_t i = 0; i < uses.size(); ++i)
        if (!isRead(uses[i])) slots[i] = guarded(uses[i], toolsByName, request, runID, executor, outsideText);

    std::vector<std::pair<Agent::ToolUse, AgentToolOutcome>> pairs;
    pairs.reserve(uses.size());
    for (std::size_t i = 0; i < uses.size(); ++i)
        pairs.emplace_back(uses[i], slots[i] ? *slots[i] : notRun());
    return pairs;
}

// Refuses a call before the executor sees it if its input is nested too deeply, its tool is
// unknown or the authority does not cover the effect. These refusals are ordinary outcomes, which
// resultBlock turns into tool errors for the model.
AgentToolOutcome runOne(const Agent::ToolUse &use, const std::map<std::string, AgentRuntimeTool> &toolsByName,
                        const AgentLoop::Request &request, const std::string &runID,
                        const AgentToolExecutor &executor, bool outsideText) {
    if (Agent::toolInputTooDeep(use.inputJSON))
        return AgentToolOutcome::failed(std::string(AgentPrompts::tooDeepInput), false);
    auto tool = toolsByName.find(use.name);
    if (tool == toolsByName.end())
        return AgentToolOutcome::failed(std::string(AgentPrompts::unknownToolBefore) + use.name +
                                            std::string(AgentPrompts::unknownToolAfter),
                                        false);
    if (!isAllowed(tool->second.effect, request.authority)) {
        return AgentToolOutcome{AgentToolStatus::blocked,
                                std::string(AgentPrompts::loopNotAuthorized) +
                                    std::string(rawValue(*tool->second.effect.requiredCapability())) + ".",
                                {},
                                std::nullopt,
                                false};
    }
    // Built once and reused for each retry, so the joined run id and use id stay the same: use
    // "cli-0" in run "r1" gives "r1:cli-0" at every attempt.
    const AgentToolExecutionContext context{
        runID, request.sessionID, request.userRequest, request.authority, runID + ":" + use.id, outsideText};
    AgentToolOutcome outcome = executor(use, context);
    // Repeats without a pause and keeps only the last outcome. With maxToolRetries 2 the executor
    // is called at most 3 times; a success, or a failure not marked retryable, ends it sooner.
    for (std::int64_t retries = 0; outcome.status == AgentToolStatus::failed && outcome.retryable &&
                                   retries < request.budget.maxToolRetries;
         ++retries)
        outcome = executor(use, context);
    return outcome;
}

// The summary comes first, so a cut takes the receipt and the later evidence before it. Ids are
// written in the same bracketed form that citedIDs searches for in the answer.
Agent::Block resultBlock(const std::string &toolUseID, const AgentToolOutcome &outcome,
                         std::int64_t maxBytes) {
    std::string textValue = outcome.summary;
    if (!outcome.evidence.empty()) {
        for (const auto &item : outcome.evidence) {
            textValue += '\n';
            textValue += "[" + item.id + "] " + item.summary;
        }
    }
    if (outcome.receipt) textValue += "\nreceipt [" + outcome.receipt->id + "] " + outcome.receipt->summary;
    // A negative limit becomes 0 instead of wrapping to a huge size. Comparing bytes first is
    // cheap and settles short text, as the character count is never above the byte count; the
    // truncation note comes on top of the limit.
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(maxBytes, 0));
    // Characters here are user-perceived characters, although the limit is named for bytes.
    if (textValue.size() > limit && text::characterCount(textValue) > limit)
        textValue = text::prefix(textValue, limit) + std::string(AgentPrompts::loopTruncated);
    if (outcome.status == AgentToolStatus::success)
        return Agent::Block::toolResult(toolUseID, std::move(textValue));
    return Agent::Block::toolError(toolUseID, std::move(textValue));
}

std::vector<std::string> citedIDs(std::string_view textValue, const std::vector<std::string> &ids) {
    const std::set<std::string> known(ids.begin(), ids.end());
    if (known.empty()) return {};
    std::set<std::string> found;
    std::string buffer;
    bool inside = false;
    for (const auto &character : text::characters(textValue)) {
        // A new opening bracket restarts the id: "[see [e1]" cites e1 when that id is known.
        if (character == "[") {
            buffer.clear();
            inside = true;
        } else if (character == "]") {
            if (inside && known.count(buffer)) found.insert(buffer);
            inside = false;
            buffer.clear();
        } else if (inside) {
            buffer += character;
        }
    }
    return {found.begin(), found.end()}; // std::set orders UTF-8 bytes, i.e. code points
}

std::string stripCitations(std::string_view textValue, const std::set<std::string> &known) {
    // With no known ids the text comes back untouched, without tidying or trimming.
    if (known.empty()) return std::string(textValue);
    std::string out;
    out.reserve(textValue.size());
    std::string buffer;
    bool inside = false;
    for (const auto &character : text::characters(textValue)) {
        if (character == "[" && !inside) {
            inside = true;
            buffer.clear();
        } else if (character == "]" && inside) {
            inside = false;
            // Unknown brackets are put back as they were, so "[note]" stays in the answer while a
            // known "[e1]" vanishes.
            if (!known.count(buffer)) out += "[" + buffer + "]";
            buffer.clear();
        } else if (inside) {
            buffer += character;
        } else {
            out += character;
        }
    }
    if (inside) out += "[" + buffer;
    // Removing a marker leaves its spaces behind: "rose [e1]." has become "rose ." and is closed
    // up to "rose.", and the double space left by "rose [e1] again" is reduced to one.
    out = text::replaceAll(std::move(out), " ,", ",");
    out = text::replaceAll(std::move(out), " .", ".");
    out = text::replaceAll(std::move(out), " ;", ";");
    out = text::replaceAll(std::move(out), "  ", " ");
    return text::trim(out);
}

} // namespace brevane::AgentLoopInternal
