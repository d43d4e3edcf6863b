/*
 * Drives one question through repeated model calls until the model answers, stops, fails, is
 * cancelled or runs out of budget. Each round checks the limits, compacts the context if it has
 * grown too large, asks the model with retries, and appends the reply to the message list. Tool
 * calls in the reply are executed and their results go back as the next user message. Evidence,
 * receipts, usage and trace gather in one result, which a shared closing step completes with
 * status and citations and hands over.
 */
#include "Brevane/agent/AgentLoop.hpp"

#include "Brevane/agent/AgentLoopInternal.hpp"
#include "Brevane/agent/AgentPrompts.hpp"
#include "Brevane/agent/AgentWire.hpp"
#include "Brevane/foundation/Cancellation.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <typeinfo>

namespace brevane {
namespace {

using namespace AgentLoopInternal;

using Clock = std::chrono::steady_clock;

constexpr const char *kRoundsText = "The run reached its round budget before it could answer.";
constexpr const char *kTimeText = "The run reached its time budget before it could answer.";
constexpr const char *kCancelledText = "The run was cancelled.";
constexpr const char *kModelFailedText = "The model connection failed before the work could be completed.";

struct StopInput {
    std::string status;
    std::string reason;
};

// Empty for input that does not parse, is not an object, or lacks either field as a string. run
// then does not end on the call but lets it go to execute with the other calls of the reply.
std::optional<StopInput> decodeStop(const std::string &inputJSON) {
    const auto parsed = json::tryParseBounded(inputJSON);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const auto &value = *parsed;
    auto status = value.find("status");
    auto reason = value.find("reason");
    if (status == value.end() || reason == value.end() || !status->is_string() || !reason->is_string())
        return std::nullopt;
    return StopInput{status->get<std::string>(), reason->get<std::string>()};
}

// The lean loop's retry pause: a cancellation ends the wait early and is otherwise ignored
// (the call is then repeated at once).
void pauseIgnoringCancellation(std::chrono::milliseconds duration, const std::stop_token &stop) {
    // Nothing else knows this mutex or condition, and the predicate is never true, so only the
    // timeout or the stop token ends the wait; a spurious wakeup does not.
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    wakeUp.wait_for(lock, stop, duration, [] { return false; });
}

// A reply made only of tool calls gives an empty string, which run does not take as its latest
// text.
std::string replyText(const std::vector<Agent::Block> &blocks) {
    std::vector<std::string> pieces;
    for (const auto &block : blocks)
        if (const auto *t = block.as<Agent::Block::Text>()) pieces.push_back(t->text);
    return text::trim(text::join(pieces, "\n"));
}

} // namespace

// NaN is caught by hand because std::max(NaN, 1.0) returns NaN, and no elapsed time compares
// greater than NaN, so the time limit would never end a run. The other values are just raised: 0
// rounds become 1, and a compaction threshold of 5000 becomes 16000.
AgentLoop::Budget::Budget(std::int64_t maxRounds_, double maxSeconds_, std::int64_t maxOutputTokensPerCall_,
                          std::int64_t maxModelRetries_, std::int64_t maxToolRetries_,
                          std::int64_t maxPriorMessages_, std::int64_t maxPriorBytes_,
                          std::int64_t compactAtBytes_, std::int64_t maxToolResultBytes_)
    : maxRounds(std::max<std::int64_t>(maxRounds_, 1)),
      maxSeconds(std::isnan(maxSeconds_) ? 1.0 : std::max(maxSeconds_, 1.0)),
      maxOutputTokensPerCall(std::max<std::int64_t>(maxOutputTokensPerCall_, 256)),
      maxModelRetries(std::max<std::int64_t>(maxModelRetries_, 0)),
      maxToolRetries(std::max<std::int64_t>(maxToolRetries_, 0)),
      maxPriorMessages(std::max<std::int64_t>(maxPriorMessages_, 0)),
      maxPriorBytes(std::max<std::int64_t>(maxPriorBytes_, 0)),
      compactAtBytes(std::max<std::int64_t>(compactAtBytes_, 16000)),
      maxToolResultBytes(std::max<std::int64_t>(maxToolResultBytes_, 1000)) {}

AgentLoop::Budget AgentLoop::Budget::standard() {
    return Budget(8, 120.0, 24576, 1, 2, 8, 12000, 300000, 32000);
}

AgentLoop::AgentLoop(std::shared_ptr<AgentModelClient> model) : m_model(std::move(model)) {
    if (!m_model) throw std::invalid_argument("AgentLoop needs a model port");
}

namespace AgentLoopInternal {

AgentRuntimeTool stopTool() {
    return AgentRuntimeTool{Agent::ToolDef(std::string(AgentLoop::stopToolName),
                                           std::string(AgentPrompts::loopStopDescription),
                                           std::string(AgentPrompts::loopStopSchema)),
                            AgentToolEffect::internalState()};
}

} // namespace AgentLoopInternal

AgentRunResult AgentLoop::run(const Request &request, const std::vector<AgentRuntimeTool> &tools,
                              const AgentToolExecutor &executor, const AgentEventHandler &onEvent,
                              std::stop_token stop) const {
    const std::string runID = makeUUID();
    const auto startTime = Clock::now();
    const Budget &budget = request.budget;

    std::vector<AgentRuntimeTool> offered = tools;
    offered.push_back(stopTool());
    std::map<std::string, AgentRuntimeTool> toolsByName;
    std::vector<Agent::ToolDef> definitions;
    for (const auto &tool : offered) {
        if (!toolsByName.emplace(tool.definition.name, tool).second)
            throw std::invalid_argument("duplicate tool name '" + tool.definition.name + "'");
        definitions.push_back(tool.definition);
    }
    // Budget fields can be changed after construction, so the range is tested again. Zero passes:
    // the loop is then never entered and the run ends as budgetExhausted with the fixed round
    // text.
    if (budget.maxRounds < 0) throw std::invalid_argument("maxRounds must not be negative");

    const std::string systemText = AgentLoopInternal::system(request.systemPrompt, request.authority);
    std::vector<Agent::ChatMessage> messages =
        recentHistory(request.priorMessages, budget.maxPriorMessages, budget.maxPriorBytes);
    messages.push_back(Agent::ChatMessage::user(request.openingContext.empty()
                                                    ? request.userRequest
                                                    : request.openingContext + "\n\n" + request.userRequest));

    AgentRunResult result;
    result.runID = runID;
    result.job.goal = request.userRequest;
    // Whether the messages the model reads hold outside text.
    result.outsideText = request.priorOutsideText;
    // The last non-empty text the model wrote; it becomes the answer when a time or round limit
    // ends the run, in place of a fixed sentence.
    std::string latestText;

    // The step number is the trace length before the append, so steps count 0, 1, 2 without gaps.
    // The event is copied into the trace first and only then moved to the handler, which may be
    // unset.
    auto emit = [&](std::string kind, std::string detail,
                    std::optional<std::int64_t> contextSize = std::nullopt) {
        AgentTraceEvent event{
            static_cast<std::int64_t>(result.trace.size()), std::move(kind), std::move(detail),
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - startTime).count(),
            contextSize};
        result.trace.push_back(event);
        if (onEvent) onEvent(AgentRuntimeEvent::trace(std::move(event)));
    };
    // Emits its step first, so that the returned trace contains it. Ids are looked up in the raw
    // answer before the markers are stripped, and result is moved out at the end, so each call
    // must be followed at once by leaving run.
    auto finish = [&](AgentRunStatus status, const std::string &answer) {
        emit("run_finished", std::string(rawValue(status)));
        std::vector<std::string> evidenceIDs, receiptIDs;
        for (const auto &entry : result.evidence)
            evidenceIDs.push_back(entry.first);
        for (const auto &entry : result.receipts)
            receiptIDs.push_back(entry.first);
        result.citedEvidenceIDs = citedIDs(answer, evidenceIDs);
        result.citedReceiptIDs = citedIDs(answer, receiptIDs);
        std::set<std::string> cited(result.citedEvidenceIDs.begin(), result.citedEvidenceIDs.end());
        cited.insert(result.citedReceiptIDs.begin(), result.citedReceiptIDs.end());
        result.status = status;
        result.answer = stripCitations(answer, cited);
        return std::move(result);
    };
    auto orFixed = [&latestText](const char *fixed) {
        return latestText.empty() ? std::string(fixed) : latestText;
    };

    emit("run_started", "session queued and started");

    for (std::int64_t round = 0; round < budget.maxRounds; ++round) {
        if (stop.stop_requested()) return finish(AgentRunStatus::blocked, kCancelledText);
        const double elapsed = std::chrono::duration<double>(Clock::now() - startTime).count();
        // Checked between rounds only: this test does not cut short a model call or tool in
        // progress. Exactly maxSeconds still lets a round begin.
        if (elapsed > budget.maxSeconds) return finish(AgentRunStatus::budgetExhausted, orFixed(kTimeText));

        std::int64_t bytes = contextBytes(systemText, messages, definitions);
        // Compaction draws on the evidence and receipts collected since the run began, so a second
        // one does not depend on the first summary's text. The size is measured again because the
        // request step and the usage estimate below use it.
        if (bytes > budget.compactAtBytes) {
            messages = compact(messages, result.evidence, result.receipts, budget.maxToolResultBytes,
                               request.userRequest);
            bytes = contextBytes(systemText, messages, definitions);
            emit("context_compacted", "preserved evidence and recent turns", bytes);
        }
        emit("model_request", "round " + std::to_string(round + 1), bytes);

        const AgentModelRequest modelRequest{runID,
                                             request.sessionID,
                                             round,
                                             systemText,
                                             messages,
                                             definitions,
                                             budget.maxOutputTokensPerCall};
        const auto onText = [&onEvent](const std::string &piece) {
            if (onEvent) onEvent(AgentRuntimeEvent::textPiece(piece));
        };
        AgentModelResponse response;
        // Left by break or return. With 1 retry allowed, a retryable failure of attempt 0 is
        // traced as "attempt 2", waits 200 ms and calls again; a second failure ends the run. With
        // more retries the next pauses are 400 and 600 ms.
        for (std::int64_t attempt = 0;; ++attempt) {
            try {
                response = m_model->respond(modelRequest, onText, stop);
                break;
            } catch (const Cancelled &) {
                // Handled ahead of the general case, so that a cancellation counts as blocked and
                // is neither retried nor reported as a model failure.
                return finish(AgentRunStatus::blocked, kCancelledText);
            } catch (const std::exception &error) {
                if (isRetryableError(error) && attempt < std::max<std::int64_t>(budget.maxModelRetries, 0)) {
                    emit("model_retry", "attempt " + std::to_string(attempt + 2));
                    pauseIgnoringCancellation(std::chrono::milliseconds(200 * (attempt + 1)), stop);
                    continue;
                }
                emit("model_failed", errorTypeName(error));
                result.modelError = std::current_exception();
                return finish(AgentRunStatus::failed, kModelFailedText);
            } catch (...) {
                // A port that throws something other than an error type still only failed this call;
                // run() must not throw into its caller's thread.
                emit("model_failed", "unknown");
                result.modelError = std::current_exception();
                return finish(AgentRunStatus::failed, kModelFailedText);
            }
        }
        emit("model_response", "round " + std::to_string(round + 1), bytes);
        // Before any tool of this reply runs: the model wrote its calls after reading the page.
        if (Agent::hasServerToolResult(response.blocks)) {
            result.outsideText = true;
            emit("server_tool_result", "results from the model host");
        }

        if (response.usage) {
            result.usage.inputTokens += response.usage->inputTokens;
            result.usage.outputTokens += response.usage->outputTokens;
            result.usage.cacheReadTokens += response.usage->cacheReadTokens;
            result.usage.cacheWriteTokens += response.usage->cacheWriteTokens;
        } else {
            // Without reported usage the counts are estimated at 4 bytes a token, at least 1: a
            // request of 2000 bytes adds 500, an empty reply adds 1.
            result.usage.inputTokens += std::max<std::int64_t>(bytes / 4, 1);
            result.usage.outputTokens += std::max<std::int64_t>(blockBytes(response.blocks) / 4, 1);
        }

        const std::string textValue = replyText(response.blocks);
        if (!textValue.empty()) latestText = textValue;
        std::vector<Agent::ToolUse> uses;
        for (const auto &block : response.blocks)
            if (const auto *use = block.as<Agent::ToolUse>()) uses.push_back(*use);

        // The round is used up all the same, so a host tool that never finishes still meets the
        // round limit. A reply that also holds calls for this side skips this branch and runs
        // them.
        if (uses.empty() && Agent::hasUnresolvedServerToolUse(response.blocks)) {
            // The host's own tool is still running: keep the reply as received and ask again.
            messages.push_back(Agent::ChatMessage{Agent::ChatMessage::Role::assistant,
                                                  Agent::boundToolInputs(response.blocks)});
            continue;
        }
        messages.push_back(
            Agent::ChatMessage{Agent::ChatMessage::Role::assistant,
                               Agent::boundToolInputs(Agent::sanitizeServerBlocks(response.blocks))});
        if (uses.empty()) return finish(AgentRunStatus::completed, textValue);

        // Looked for before anything is executed, so a valid first stop call means no other call
        // of the reply runs. Only "needs_input" gives needsInput; any other status string, such as
        // "done", ends as blocked.
        for (const auto &use : uses) {
            if (use.name != stopToolName) continue;
            if (auto stopInput = decodeStop(use.inputJSON))
                return finish(stopInput->status == "needs_input" ? AgentRunStatus::needsInput
                                                                 : AgentRunStatus::blocked,
                              stopInput->reason);
            break; // only the first stop call is examined
        }

        const std::string count = std::to_string(uses.size()) + " call(s)";
        emit("tools_started", count);
        // The flag is passed as it stood when the model wrote these calls; outside text from one
        // of their results counts only from the next round on.
        const auto pairs = execute(uses, toolsByName, request, runID, executor, result.outsideText);
        Agent::ChatMessage results{Agent::ChatMessage::Role::user, {}};
        for (const auto &[use, outcome] : pairs) {
            result.outsideText = result.outsideText || outcome.outsideText;
            for (const auto &item : outcome.evidence)
                result.evidence.insert_or_assign(item.id, item);
            if (outcome.receipt) result.receipts.insert_or_assign(outcome.receipt->id, *outcome.receipt);
            results.content.push_back(resultBlock(use.id, outcome, budget.maxToolResultBytes));
            emit("tool_result", use.name + ": " + std::string(rawValue(outcome.status)));
        }
        emit("tools_finished", count);
        messages.push_back(std::move(results));
    }
    // With 8 rounds this follows round index 7; results of tools run in that round are never read
    // by the model.
    return finish(AgentRunStatus::budgetExhausted, orFixed(kRoundsText));
}

} // namespace brevane
