// The checkpointed runtime: session admission, steering and the run loop.
#include "Brevane/agent/AgentRuntime.hpp"

#include "Brevane/agent/AgentWire.hpp"
#include "Brevane/foundation/Cancellation.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <typeinfo>

namespace brevane {
namespace {

using Clock = std::chrono::steady_clock;
using Agent::Block;
using Agent::ChatMessage;

const std::vector<std::string> &defaultCriteria() {
    static const std::vector<std::string> criteria{
        "Resolve the user's actual request, not merely describe how",
        "Ground factual claims in evidence when evidence tools are available",
        "Never claim an action succeeded without a successful receipt"};
    return criteria;
}

constexpr std::string_view kSteeringPrefix = "The user added this while you were working:\n";
constexpr std::string_view kReminder = "Do not stop at an unverified draft answer. Continue the work, or "
                                       "call finish with completed, needs_input, or "
                                       "blocked and cite the evidence and action receipts you relied on.";
constexpr std::string_view kProgressGuard = "[Runtime progress guard: No new evidence, receipt, run state, "
                                            "or unique tool result was produced. Change "
                                            "approach; do not repeat the same call.]";
constexpr std::string_view kLoopDetected =
    "No new evidence, receipt, run state, or unique tool result was produced. "
    "Change approach; do not repeat the same call.";
constexpr std::string_view kSkippedText = "The tool-call budget was exhausted before this call could run.";
constexpr std::string_view kFinishAloneText =
    "Finish must be the only tool in its turn, after all requested work results have been observed.";
constexpr std::string_view kNotRunText = "The tool did not run.";

constexpr std::string_view kCancelledAnswer = "The run was cancelled.";
constexpr std::string_view kTimeAnswer = "The run reached its time budget before it could verify completion.";
constexpr std::string_view kModelCallsAnswer =
    "The run reached its model-call safety budget before it could verify completion.";
constexpr std::string_view kToolCallsAnswer =
    "The run reached its tool-call safety budget before it could verify completion.";
constexpr std::string_view kTokensAnswer =
    "The run reached its aggregate token budget before it could verify completion.";
constexpr std::string_view kContextAnswer =
    "The required context exceeds the run's safe context budget even after compaction.";
constexpr std::string_view kModelFailedAnswer =
    "The model connection failed before the work could be completed. The run was checkpointed for retry.";
constexpr std::string_view kStoppedAnswer = "The agent stopped without a verified result.";
constexpr std::string_view kStagnationAnswer = "The agent repeated operations without making progress. The "
                                               "run was checkpointed instead of wasting more calls "
                                               "or claiming completion.";

std::string replyText(const std::vector<Block> &blocks) {
    std::vector<std::string> pieces;
    for (const auto &block : blocks)
        if (const auto *t = block.as<Block::Text>()) pieces.push_back(t->text);
    return text::trim(text::join(pieces, "\n"));
}

std::int64_t estimate(std::int64_t bytes) { return bytes > 3 ? bytes / 4 : 1; }

AgentRuntimeCheckpoint newCheckpoint(const AgentRunRequest &request) {
    AgentRuntimeCheckpoint checkpoint;
    checkpoint.runID = makeUUID();
    checkpoint.sessionID = request.sessionID;
    checkpoint.originalRequest = request.userRequest;
    checkpoint.job.goal = request.userRequest;
    checkpoint.job.successCriteria = defaultCriteria();
    checkpoint.messages = request.priorMessages;
    checkpoint.messages.push_back(ChatMessage::user(request.userRequest));
    return checkpoint;
}

// What an update_job left unanswered by a crash reports. Its input alone decides the job it
// makes, so it did apply exactly when applying it again changes nothing: then its answer is the
// job summary already in the checkpoint. An unreadable input is answered as at the time.
AgentToolOutcome resumedUpdateJob(const Agent::ToolUse &use, const AgentRuntimeCheckpoint &checkpoint) {
    AgentRuntimeCheckpoint probe;
    probe.job = checkpoint.job;
    AgentToolOutcome outcome = AgentRuntime::updateJob(use, probe);
    if (outcome.status == AgentToolStatus::failed || probe.job == checkpoint.job) return outcome;
    return AgentToolOutcome::failed(std::string(kNotRunText), false);
}

// A resumed conversation must be one the relay accepts. A run stopped in its tool phase ends in
// tool uses without results: each gets its recorded outcome (possibly the pending one), or
// "did not run". A run that ended Stopped ends in the assistant's text, which is refused while
// thinking is on: the reminder follows it, as it would have in a next turn. A reply that stopped
// at the model host's own tool stays last, since the next call continues it.
void prepareResumed(AgentRuntimeCheckpoint &checkpoint, std::int64_t maxResultBytes) {
    if (checkpoint.messages.empty() || checkpoint.messages.back().role != ChatMessage::Role::assistant)
        return;
    const auto &last = checkpoint.messages.back().content;
    if (Agent::hasUnresolvedServerToolUse(last)) return;
    std::vector<Block> results;
    for (const auto &block : last) {
        const auto *use = block.as<Agent::ToolUse>();
        if (!use) continue;
        AgentToolOutcome outcome;
        if (use->name == "update_job") {
            outcome = resumedUpdateJob(*use, checkpoint);
        } else {
            auto cached =
                checkpoint.executionCache.find(AgentRuntime::executionKey(use->name, use->inputJSON));
            outcome = cached != checkpoint.executionCache.end()
                          ? cached->second
                          : AgentToolOutcome::failed(std::string(kNotRunText), false);
        }
        results.push_back(AgentRuntime::resultBlock(use->id, outcome, maxResultBytes));
    }
    if (results.empty())
        checkpoint.messages.push_back(ChatMessage::user(std::string(kReminder)));
    else
        checkpoint.messages.push_back(ChatMessage{ChatMessage::Role::user, std::move(results)});
}

} // namespace

AgentRuntime::AgentRuntime(std::shared_ptr<AgentModelClient> model,
                           std::shared_ptr<AgentCheckpointStore> checkpoints)
    : m_model(std::move(model)), m_checkpoints(std::move(checkpoints)) {
    if (!m_model) throw std::invalid_argument("AgentRuntime needs a model port");
    if (!m_checkpoints) throw std::invalid_argument("AgentRuntime needs a checkpoint store");
}

void AgentRuntime::steer(const std::string &sessionID, std::string_view message) {
    std::string trimmed = text::trim(message);
    if (trimmed.empty()) return;
    std::lock_guard lock(m_mutex);
    m_steering[sessionID].push_back(std::move(trimmed));
}

std::vector<std::string> AgentRuntime::takeSteering(const std::string &sessionID) {
    std::lock_guard lock(m_mutex);
    auto entry = m_steering.find(sessionID);
    if (entry == m_steering.end()) return {};
    std::vector<std::string> texts = std::move(entry->second);
    m_steering.erase(entry);
    return texts;
}

void AgentRuntime::acquire(const std::string &sessionID) {
    std::unique_lock lock(m_mutex);
    if (m_activeSessions.insert(sessionID).second) return;
    // The test above and the append below happen under one lock: no release slips between them.
    Waiter waiter;
    m_sessionWaiters[sessionID].push_back(&waiter);
    waiter.resumed.wait(lock, [&waiter] { return waiter.admitted; });
}

void AgentRuntime::release(const std::string &sessionID) {
    std::lock_guard lock(m_mutex);
    auto waiters = m_sessionWaiters.find(sessionID);
    if (waiters != m_sessionWaiters.end() && !waiters->second.empty()) {
        // The session passes straight to the next waiter; it never becomes free in between.
        Waiter *next = waiters->second.front();
        waiters->second.pop_front();
        next->admitted = true;
        next->resumed.notify_one();
        return;
    }
    m_activeSessions.erase(sessionID);
    if (waiters != m_sessionWaiters.end()) m_sessionWaiters.erase(waiters);
}

std::size_t AgentRuntime::sessionQueueLength(const std::string &sessionID) {
    std::lock_guard lock(m_mutex);
    auto waiters = m_sessionWaiters.find(sessionID);
    return m_activeSessions.count(sessionID) +
           (waiters == m_sessionWaiters.end() ? 0 : waiters->second.size());
}

AgentRunResult AgentRuntime::run(const AgentRunRequest &request, const std::vector<AgentRuntimeTool> &tools,
                                 const AgentToolExecutor &execute, const AgentEventHandler &onEvent,
                                 std::stop_token stop) {
    std::set<std::string> names;
    for (const auto &tool : tools) {
        const auto &name = tool.definition.name;
        if (name == "update_job" || name == "finish" || !names.insert(name).second)
            throw std::invalid_argument("tool name '" + name + "' is taken");
    }
    acquire(request.sessionID);
    struct Release {
        AgentRuntime &runtime;
        const std::string &sessionID;
        ~Release() { runtime.release(sessionID); }
    } release{*this, request.sessionID};
    return runExclusive(request, tools, execute, onEvent, stop);
}

AgentRunResult AgentRuntime::runExclusive(const AgentRunRequest &request,
                                          const std::vector<AgentRuntimeTool> &tools,
                                          const AgentToolExecutor &execute, const AgentEventHandler &onEvent,
                                          const std::stop_token &stop) {
    const auto start = Clock::now();
    const AgentRunBudget &budget = request.budget;

    std::optional<AgentRuntimeCheckpoint> candidate = request.resumeFrom;
    if (!candidate) {
        try {
            candidate = m_checkpoints->load(request.sessionID);
        } catch (...) {
            candidate.reset(); // an unreadable checkpoint counts as none
        }
    }
    const bool resumed = candidate && candidate->sessionID == request.sessionID &&
                         candidate->originalRequest == request.userRequest;
    AgentRuntimeCheckpoint checkpoint = resumed ? std::move(*candidate) : newCheckpoint(request);
    if (resumed) prepareResumed(checkpoint, budget.maxToolResultBytes);

    std::vector<AgentRuntimeTool> offered = tools;
    offered.insert(offered.end(), controlTools().begin(), controlTools().end());
    std::map<std::string, const AgentRuntimeTool *> toolsByName;
    std::vector<Agent::ToolDef> definitions;
    for (const auto &tool : offered) {
        toolsByName.emplace(tool.definition.name, &tool);
        definitions.push_back(tool.definition);
    }
    const std::string systemText = system(request.systemPrompt, request.authority);

    std::vector<AgentTraceEvent> trace;
    auto emit = [&](std::string kind, std::string_view detail,
                    std::optional<std::int64_t> contextSize = std::nullopt) {
        AgentTraceEvent event{
            static_cast<std::int64_t>(trace.size()), std::move(kind), std::string(detail),
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), contextSize};
        trace.push_back(event);
        if (onEvent) onEvent(AgentRuntimeEvent::trace(std::move(event)));
    };
    auto save = [&] {
        try {
            m_checkpoints->save(checkpoint);
        } catch (...) {
            // The run goes on or ends exactly as it would have.
        }
    };
    auto ending = [&](AgentRunStatus status, std::string_view answer) {
        AgentRunResult result;
        result.runID = checkpoint.runID;
        result.status = status;
        result.answer = std::string(answer);
        result.job = checkpoint.job;
        result.evidence = checkpoint.evidence;
        result.receipts = checkpoint.receipts;
        result.trace = trace;
        result.usage = checkpoint.aggregateUsage;
        result.checkpoint = checkpoint;
        return result;
    };
    auto budgetEnding = [&](std::string_view answer) {
        emit("budget_exhausted", answer);
        save();
        return ending(AgentRunStatus::budgetExhausted, answer);
    };

    emit("run_started", "session queued and started");
    std::int64_t stagnantTurns = 0;
    std::string lastText;

    while (true) {
        // Top of turn: limits, steering, context.
        if (stop.stop_requested()) {
            save();
            return ending(AgentRunStatus::blocked, kCancelledAnswer);
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (elapsed > budget.maxWallClockSeconds) return budgetEnding(kTimeAnswer);
        if (checkpoint.modelCalls >= budget.maxModelCalls) return budgetEnding(kModelCallsAnswer);
        if (checkpoint.toolCalls >= budget.maxToolCalls) return budgetEnding(kToolCallsAnswer);
        if (checkpoint.aggregateUsage.inputTokens + checkpoint.aggregateUsage.outputTokens >=
            budget.maxAggregateTokens)
            return budgetEnding(kTokensAnswer);

        if (auto texts = takeSteering(request.sessionID); !texts.empty()) {
            checkpoint.messages.push_back(
                ChatMessage::user(std::string(kSteeringPrefix) + text::join(texts, "\n")));
            emit("steered", "incorporated " + std::to_string(texts.size()) + " user update(s)");
        }

        std::int64_t size = contextBytes(systemText, checkpoint.messages, definitions);
        if (size > budget.compactAtBytes) {
            checkpoint.messages =
                compact(checkpoint, budget.protectedRecentMessages, budget.maxToolResultBytes);
            size = contextBytes(systemText, checkpoint.messages, definitions);
            emit("context_compacted", "preserved run state and recent turns", size);
        }
        if (size > budget.maxContextBytes) return budgetEnding(kContextAnswer);

        const AgentJobState jobBefore = checkpoint.job;
        const auto cacheBefore = checkpoint.executionCache;
        const std::size_t evidenceBefore = checkpoint.evidence.size();
        const std::size_t receiptsBefore = checkpoint.receipts.size();

        emit("model_request", "turn " + std::to_string(checkpoint.modelCalls + 1), size);
        const AgentModelRequest modelRequest{
            checkpoint.runID,    checkpoint.sessionID, checkpoint.modelCalls,        systemText,
            checkpoint.messages, definitions,          budget.maxOutputTokensPerCall};
        AgentModelResponse reply;
        try {
            reply = respondWithRetry(
                modelRequest, budget.maxModelRetries,
                [&onEvent](const std::string &piece) {
                    if (onEvent) onEvent(AgentRuntimeEvent::textPiece(piece));
                },
                stop);
        } catch (const Cancelled &) {
            save();
            return ending(AgentRunStatus::blocked, kCancelledAnswer);
        } catch (const std::exception &error) {
            emit("model_failed", errorTypeName(error));
            save();
            return ending(AgentRunStatus::failed, kModelFailedAnswer);
        } catch (...) {
            emit("model_failed", "unknown");
            save();
            return ending(AgentRunStatus::failed, kModelFailedAnswer);
        }

        // Reply.
        checkpoint.modelCalls += 1;
        auto &usage = checkpoint.aggregateUsage;
        if (reply.usage) {
            usage.inputTokens += reply.usage->inputTokens;
            usage.outputTokens += reply.usage->outputTokens;
            usage.cacheReadTokens += reply.usage->cacheReadTokens;
            usage.cacheWriteTokens += reply.usage->cacheWriteTokens;
        } else {
            usage.inputTokens += estimate(size);
            usage.outputTokens += estimate(blockBytes(reply.blocks));
        }
        const std::string text = replyText(reply.blocks);
        if (!text.empty()) lastText = text;
        std::vector<Agent::ToolUse> finishUses, workUses;
        for (const auto &block : reply.blocks)
            if (const auto *use = block.as<Agent::ToolUse>())
                (use->name == "finish" ? finishUses : workUses).push_back(*use);

        if (finishUses.empty() && workUses.empty()) {
            if (Agent::hasUnresolvedServerToolUse(reply.blocks)) {
                // The model host's own tool is still running: the next call continues it.
                checkpoint.messages.push_back(
                    ChatMessage{ChatMessage::Role::assistant, Agent::boundToolInputs(reply.blocks)});
                save();
                continue;
            }
            // An empty assistant message would make every later request invalid.
            if (auto kept = Agent::boundToolInputs(Agent::sanitizeServerBlocks(reply.blocks)); !kept.empty())
                checkpoint.messages.push_back(ChatMessage{ChatMessage::Role::assistant, std::move(kept)});
            if (++stagnantTurns >= budget.maxStagnantTurns) {
                save();
                return ending(AgentRunStatus::failed,
                              lastText.empty() ? kStoppedAnswer : std::string_view(lastText));
            }
            checkpoint.messages.push_back(ChatMessage::user(std::string(kReminder)));
            save();
            continue;
        }

        // Tool phase.
        checkpoint.messages.push_back(ChatMessage{
            ChatMessage::Role::assistant, Agent::boundToolInputs(Agent::sanitizeServerBlocks(reply.blocks))});
        std::vector<Block> results;
        for (const auto &use : workUses) {
            if (checkpoint.toolCalls >= budget.maxToolCalls) {
                results.push_back(resultBlock(use.id,
                                              AgentToolOutcome::failed(std::string(kSkippedText), false),
                                              budget.maxToolResultBytes));
                emit("tool_result", use.name + ": skipped at budget");
                continue;
            }
            checkpoint.toolCalls += 1;
            AgentToolOutcome outcome;
            auto tool = toolsByName.find(use.name);
            if (Agent::toolInputTooDeep(use.inputJSON))
                outcome = AgentToolOutcome::failed(std::string(Agent::tooDeepInputText), false);
            else if (use.name == "update_job")
                outcome = updateJob(use, checkpoint);
            else if (tool != toolsByName.end())
                outcome = executeTool(use, *tool->second, request, checkpoint, execute);
            else
                outcome = AgentToolOutcome::failed(
                    "Unknown tool '" + use.name + "'. Inspect the available tool definitions.", false);
            record(outcome, checkpoint);
            results.push_back(resultBlock(use.id, outcome, budget.maxToolResultBytes));
            emit("tool_result", use.name + ": " + std::string(rawValue(outcome.status)));
            save();
        }

        if (finishUses.size() == 1 && workUses.empty()) {
            auto decision = finish(finishUses.front(), checkpoint);
            if (auto *accepted = std::get_if<FinishResult>(&decision)) {
                try {
                    m_checkpoints->clear(request.sessionID);
                } catch (...) {
                    // A stale checkpoint is only resumed by the same request text.
                }
                emit("run_finished", rawValue(accepted->status));
                AgentRunResult result = ending(accepted->status, accepted->answer);
                result.citedEvidenceIDs = accepted->evidenceIDs;
                result.citedReceiptIDs = accepted->receiptIDs;
                result.checkpoint.reset();
                return result;
            }
            results.push_back(
                Block::toolError(finishUses.front().id, std::get<FinishValidationError>(decision).message));
        } else {
            for (const auto &use : finishUses)
                results.push_back(Block::toolError(use.id, std::string(kFinishAloneText)));
        }

        const bool progress = checkpoint.job != jobBefore || checkpoint.evidence.size() > evidenceBefore ||
                              checkpoint.receipts.size() > receiptsBefore ||
                              checkpoint.executionCache != cacheBefore;
        if (progress) {
            stagnantTurns = 0;
        } else {
            results.push_back(Block::text(std::string(kProgressGuard)));
            if (++stagnantTurns >= budget.maxStagnantTurns) {
                emit("loop_detected", kLoopDetected);
                // The results join the conversation first: a checkpoint never ends in unanswered uses.
                checkpoint.messages.push_back(ChatMessage{ChatMessage::Role::user, std::move(results)});
                save();
                return ending(AgentRunStatus::failed, kStagnationAnswer);
            }
        }
        checkpoint.messages.push_back(ChatMessage{ChatMessage::Role::user, std::move(results)});
        save();
    }
}

} // namespace brevane
