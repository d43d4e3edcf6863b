// One checkpointed run: start (resume or a new checkpoint), then turns of limits, steering,
// context, one model call and the tool phase, until "finish" is accepted or an ending is reached.
#include "Brevane/agent/AgentPrompts.hpp"
#include "Brevane/agent/AgentRuntime.hpp"
#include "Brevane/agent/AgentRuntimeInternal.hpp"
#include "Brevane/agent/AgentWire.hpp"
#include "Brevane/foundation/Cancellation.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

namespace brevane {
namespace {

using Clock = std::chrono::steady_clock;
using Agent::Block;
using Agent::ChatMessage;
using namespace AgentRuntimeInternal;

// Drives one run as a loop of turns over a checkpoint, which holds the conversation, the job, the
// counters and the recorded outcomes. Each turn checks the limits, adds waiting user text, fits
// the context, calls the model and then either answers its tool calls or reminds it to use one. A
// step returns an empty optional to go on, or a finished result that ends the run. The checkpoint
// is saved after each answered work call and at the end of a turn, so a later run with the same
// session and request can pick it up. AgentRuntime::run takes the session first and gives it back
// on every exit.
constexpr std::string_view kLoopDetected =
    "No new evidence, receipt, run state, or unique tool result was produced. "
    "Change approach; do not repeat the same call.";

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

// The answer for a tool use with no recorded outcome, so the model learns that the call had no
// effect and can decide to make it again.
AgentToolOutcome notRun() {
    return AgentToolOutcome::failed(std::string(AgentPrompts::toolDidNotRun), false);
}

std::string replyText(const std::vector<Block> &blocks) {
    std::vector<std::string> pieces;
    for (const auto &block : blocks)
        if (const auto *t = block.as<Block::Text>()) pieces.push_back(t->text);
    // A reply made of tool calls alone gives an empty string, which countReply uses to keep the
    // previous text.
    return text::trim(text::join(pieces, "\n"));
}

// Roughly four bytes to a token and never less than one: 4000 bytes count as 1000 tokens, 7 bytes
// as 1 and 0 bytes as 1.
std::int64_t estimate(std::int64_t bytes) { return bytes > 3 ? bytes / 4 : 1; }

AgentRuntimeCheckpoint newCheckpoint(const AgentRunRequest &request) {
    AgentRuntimeCheckpoint checkpoint;
    checkpoint.runID = makeUUID();
    checkpoint.sessionID = request.sessionID;
    // Kept apart from the goal because startingCheckpoint compares it to decide whether a
    // checkpoint belongs to a request, while update_job may rewrite the goal.
    checkpoint.originalRequest = request.userRequest;
    checkpoint.job.goal = request.userRequest;
    checkpoint.job.successCriteria.assign(AgentPrompts::defaultCriteria.begin(),
                                          AgentPrompts::defaultCriteria.end());
    checkpoint.messages = request.priorMessages;
    checkpoint.messages.push_back(ChatMessage::user(request.userRequest));
    checkpoint.outsideText = request.priorOutsideText;
    return checkpoint;
}

// What an update_job left unanswered by a crash reports. Its input alone decides the job it
// makes, so it did apply exactly when applying it again changes nothing: then its answer is the
// job summary already in the checkpoint. An unreadable input is answered as at the time.
AgentToolOutcome resumedUpdateJob(const Agent::ToolUse &use, const AgentRuntimeCheckpoint &checkpoint) {
    // The update is tried on a copy of the job, so finding out whether it had been applied changes
    // nothing in the real checkpoint.
    AgentRuntimeCheckpoint probe;
    probe.job = checkpoint.job;
    AgentToolOutcome outcome = updateJob(use, probe);
    // If the input sets the plan to "a" and the stored plan is already "a", the job is unchanged
    // and the summary is returned. If the stored plan is still empty, the jobs differ and the call
    // is reported as not run.
    if (outcome.status == AgentToolStatus::failed || probe.job == checkpoint.job) return outcome;
    return notRun();
}

// A resumed conversation must be one the relay accepts. A run stopped in its tool phase ends in
// tool uses without results: each gets its recorded outcome (possibly the pending one), or
// "did not run". A run that ended Stopped ends in the assistant's text, which is refused while
// thinking is on: the reminder follows it, as it would have in a next turn. A reply that stopped
// at the model host's own tool stays last, since the next call continues it.
void prepareResumed(AgentRuntimeCheckpoint &checkpoint, std::int64_t maxResultBytes) {
    // A conversation that ends in a user message is already complete and needs no repair.
    if (checkpoint.messages.empty() || checkpoint.messages.back().role != ChatMessage::Role::assistant)
        return;
    const auto &last = checkpoint.messages.back().content;
    if (Agent::hasUnresolvedServerToolUse(last)) return;
    std::vector<Block> results;
    for (const auto &block : last) {
        const auto *use = block.as<Agent::ToolUse>();
        if (!use) continue;
        AgentToolOutcome outcome;
        // update_job does not go through executeTool, so its outcome is worked out from the job
        // and not looked up in the cache.
        if (use->name == "update_job") {
            outcome = resumedUpdateJob(*use, checkpoint);
        } else {
            // The key is made of name and input, not of the use's id, so two identical calls in
            // one reply get the same recorded outcome. An interrupted finish has no entry unless
            // one was recorded, and is then answered as not run.
            auto cached = checkpoint.executionCache.find(executionKey(use->name, use->inputJSON));
            outcome = cached != checkpoint.executionCache.end() ? cached->second : notRun();
        }
        // Every tool use gets exactly one result under its own id, in the order of the calls.
        results.push_back(resultBlock(use->id, outcome, maxResultBytes));
    }
    if (results.empty())
        checkpoint.messages.push_back(ChatMessage::user(std::string(AgentPrompts::reminder)));
    else
        checkpoint.messages.push_back(ChatMessage{ChatMessage::Role::user, std::move(results)});
}

} // namespace

// Lives for a single call of AgentRuntime::run and is used by that thread alone, so it needs no
// lock of its own. The caller must already hold the session.
class AgentRuntime::Run {
  public:
    // Members are initialised in the order of their declaration, not of this list.
    // startingCheckpoint reads the runtime, the request and the budget, so those must stay
    // declared before m_checkpoint.
    Run(AgentRuntime &runtime, const AgentRunRequest &request, const std::vector<AgentRuntimeTool> &tools,
        const AgentToolExecutor &execute, const AgentEventHandler &onEvent, const std::stop_token &stop)
        : m_runtime(runtime), m_request(request), m_budget(request.budget), m_execute(execute),
          m_onEvent(onEvent), m_stop(stop), m_start(Clock::now()), m_checkpoint(startingCheckpoint()),
          m_offered(tools), m_system(AgentRuntimeInternal::system(request.systemPrompt, request.authority)) {
        // The map below stores addresses of elements of m_offered, so the vector must have its
        // final size first; a later insertion could move the elements and leave the pointers
        // dangling. run has already refused duplicate and reserved names, so no emplace is
        // ignored.
        m_offered.insert(m_offered.end(), controlTools().begin(), controlTools().end());
        for (const auto &tool : m_offered) {
            m_toolsByName.emplace(tool.definition.name, &tool);
            m_definitions.push_back(tool.definition);
        }
    }

    // Must be called once. Each step below either returns an ending, which stops the loop at once,
    // or nothing, which lets the turn go on.
    AgentRunResult result() {
        emit("run_started", "session queued and started");
        while (true) {
            if (auto ended = checkLimits()) return std::move(*ended);
            injectSteering();
            std::int64_t size = 0;
            if (auto ended = fitContext(size)) return std::move(*ended);
            // Taken after steering and compaction and before the model call, so the later
            // comparison sees only what this turn's tool calls changed.
            const TurnSnapshot before{m_checkpoint.job, m_checkpoint.executionCache,
                                      m_checkpoint.evidence.size(), m_checkpoint.receipts.size()};
            AgentModelResponse reply;
            if (auto ended = callModel(size, reply)) return std::move(*ended);
            // Has to come before the tool phase: it marks the checkpoint when the reply contains
            // outside text, and the tool phase reads that mark before its first call.
            countReply(reply, size);

            std::vector<Agent::ToolUse> finishUses, workUses;
            // finish is kept apart because it may end the run; update_job counts as ordinary work.
            for (const auto &block : reply.blocks)
                if (const auto *use = block.as<Agent::ToolUse>())
                    (use->name == "finish" ? finishUses : workUses).push_back(*use);
            auto ended = finishUses.empty() && workUses.empty()
                             ? replyWithoutToolUse(reply)
                             : toolPhase(reply, workUses, finishUses, before);
            if (ended) return std::move(*ended);
        }
    }

  private:
    using Ending = std::optional<AgentRunResult>;

    // What the progress guard compares after the tool phase.
    struct TurnSnapshot {
        AgentJobState job;
        std::map<std::string, AgentToolOutcome> executionCache;
        std::size_t evidence = 0;
        std::size_t receipts = 0;
    };

    // The request's resumeFrom, else the session's stored checkpoint (an unreadable one counts
    // as none), when it belongs to this session and request; otherwise a new run.
    AgentRuntimeCheckpoint startingCheckpoint() const {
        // A checkpoint handed in by the caller takes precedence, and the store is then not asked
        // at all.
        std::optional<AgentRuntimeCheckpoint> candidate = m_request.resumeFrom;
        if (!candidate) {
            try {
                candidate = m_runtime.m_checkpoints->load(m_request.sessionID);
            } catch (...) {
                candidate.reset();
            }
        }
        // Both must match. A different request text in the same session therefore starts afresh
        // instead of continuing the old job.
        if (!candidate || candidate->sessionID != m_request.sessionID ||
            candidate->originalRequest != m_request.userRequest)
            return newCheckpoint(m_request);
        AgentRuntimeCheckpoint checkpoint = std::move(*candidate);
        // The mark can go from false to true here but never back, so a resumed run does not forget
        // what it has already read.
        checkpoint.outsideText = checkpoint.outsideText || m_request.priorOutsideText;
        // Repairs the end of the conversation before the first model call, since a crash can leave
        // tool uses without results.
        prepareResumed(checkpoint, m_budget.maxToolResultBytes);
        return checkpoint;
    }

    // Top of turn: cancellation and the budgets, in this order.
    Ending checkLimits() {
        // Cancellation comes before the budgets, so a cancelled run is reported as blocked even
        // when a budget is used up too.
        if (m_stop.stop_requested()) {
            save();
            return ending(AgentRunStatus::blocked, kCancelledAnswer);
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
        // Time is measured from the start of this call, while the counters below come from the
        // checkpoint and carry over on resume. With a budget of 20 model calls, a run resumed at
        // 15 has 5 left but its full time.
        if (elapsed > m_budget.maxWallClockSeconds) return budgetEnding(kTimeAnswer);
        if (m_checkpoint.modelCalls >= m_budget.maxModelCalls) return budgetEnding(kModelCallsAnswer);
        if (m_checkpoint.toolCalls >= m_budget.maxToolCalls) return budgetEnding(kToolCallsAnswer);
        // Cache tokens are not part of this sum. The check is made between turns, so the last
        // model call may take the total past the limit.
        const auto &usage = m_checkpoint.aggregateUsage;
        if (usage.inputTokens + usage.outputTokens >= m_budget.maxAggregateTokens)
            return budgetEnding(kTokensAnswer);
        return std::nullopt;
    }

    void injectSteering() {
        // Taken after the limit check, so text that arrives for a run about to end stays queued
        // for the next run of the session.
        auto texts = m_runtime.takeSteering(m_request.sessionID);
        if (texts.empty()) return;
        // All waiting texts become one user message, in the order they were sent.
        m_checkpoint.messages.push_back(
            ChatMessage::user(std::string(AgentPrompts::steeringPrefix) + text::join(texts, "\n")));
        emit("steered", "incorporated " + std::to_string(texts.size()) + " user update(s)");
    }

    // Measures the request, compacting past the threshold; ends the run when it still does not fit.
    Ending fitContext(std::int64_t &size) {
        size = contextBytes(m_system, m_checkpoint.messages, m_definitions);
        if (size > m_budget.compactAtBytes) {
            // The compacted list replaces the conversation in the checkpoint, so the dropped
            // messages are gone from later saves as well, not just from this request.
            m_checkpoint.messages =
                compact(m_checkpoint, m_budget.protectedRecentMessages, m_budget.maxToolResultBytes);
            // Measured again because the protected messages alone may still be too large. With a
            // threshold of 100 KB and a limit of 150 KB, a request of 120 KB is compacted; it ends
            // the run only if more than 150 KB remain.
            size = contextBytes(m_system, m_checkpoint.messages, m_definitions);
            emit("context_compacted", "preserved run state and recent turns", size);
        }
        if (size > m_budget.maxContextBytes) return budgetEnding(kContextAnswer);
        return std::nullopt;
    }

    Ending callModel(std::int64_t size, AgentModelResponse &reply) {
        // The number continues across a resume: a checkpoint with 3 counted calls reports turn 4.
        emit("model_request", "turn " + std::to_string(m_checkpoint.modelCalls + 1), size);
        const AgentModelRequest request{
            m_checkpoint.runID,    m_checkpoint.sessionID, m_checkpoint.modelCalls,        m_system,
            m_checkpoint.messages, m_definitions,          m_budget.maxOutputTokensPerCall};
        const auto &onEvent = m_onEvent;
        std::exception_ptr failure;
        try {
            // The reply is written only on success. A failed call adds no message and is not
            // counted, so the saved checkpoint can repeat the same turn.
            reply = respondWithRetry(
                *m_runtime.m_model, request, m_budget.maxModelRetries,
                [&onEvent](const std::string &piece) {
                    if (onEvent) onEvent(AgentRuntimeEvent::textPiece(piece));
                },
                m_stop);
            return std::nullopt;
        } catch (const Cancelled &) {
            // Cancellation during the call ends like cancellation at the top of a turn: blocked,
            // with no modelError set.
            save();
            return ending(AgentRunStatus::blocked, kCancelledAnswer);
        } catch (const std::exception &error) {
            emit("model_failed", errorTypeName(error));
            // Keeps the original exception for the caller, since the answer text says only that
            // the connection failed.
            failure = std::current_exception();
        } catch (...) {
            emit("model_failed", "unknown");
            failure = std::current_exception();
        }
        save();
        auto failed = ending(AgentRunStatus::failed, kModelFailedAnswer);
        failed.modelError = failure;
        return failed;
    }

    // Counts the call and its tokens (estimated from sizes when the reply reports none).
    void countReply(const AgentModelResponse &reply, std::int64_t size) {
        m_checkpoint.modelCalls += 1;
        auto &usage = m_checkpoint.aggregateUsage;
        // Without reported usage the sizes stand in, so the token budget still advances: a request
        // of 8000 bytes adds 2000 input tokens.
        if (reply.usage) {
            usage.inputTokens += reply.usage->inputTokens;
            usage.outputTokens += reply.usage->outputTokens;
            usage.cacheReadTokens += reply.usage->cacheReadTokens;
            usage.cacheWriteTokens += reply.usage->cacheWriteTokens;
        } else {
            usage.inputTokens += estimate(size);
            usage.outputTokens += estimate(blockBytes(reply.blocks));
        }
        // A reply without text leaves the earlier one in place, because it may become the answer
        // if the run stops without finish.
        if (std::string text = replyText(reply.blocks); !text.empty()) m_lastText = std::move(text);
        // Before any tool of this reply runs: the model wrote its calls after reading the page.
        if (Agent::hasServerToolResult(reply.blocks)) {
            m_checkpoint.outsideText = true;
            emit("server_tool_result", "results from the model host");
        }
    }

    Ending replyWithoutToolUse(const AgentModelResponse &reply) {
        // This is neither stagnation nor an end: the counter stays as it is, and no reminder is
        // added, since the unfinished reply must stay last for the next call to continue it.
        if (Agent::hasUnresolvedServerToolUse(reply.blocks)) {
            // The model host's own tool is still running: the next call continues it.
            m_checkpoint.messages.push_back(
                ChatMessage{ChatMessage::Role::assistant, Agent::boundToolInputs(reply.blocks)});
            save();
            return std::nullopt;
        }
        // An empty assistant message would make every later request invalid.
        if (auto kept = Agent::boundToolInputs(Agent::sanitizeServerBlocks(reply.blocks)); !kept.empty())
            m_checkpoint.messages.push_back(ChatMessage{ChatMessage::Role::assistant, std::move(kept)});
        // Any reply without a tool call counts as stagnant, even one with a good answer in its
        // text. With a limit of 3, the first two in a row get a reminder and the third ends the
        // run.
        if (++m_stagnantTurns >= m_budget.maxStagnantTurns) {
            save();
            // The status is failed although the last text is returned: without an accepted finish
            // nothing has been checked. The conversation then ends in the assistant's message, a
            // case prepareResumed handles.
            return ending(AgentRunStatus::failed,
                          m_lastText.empty() ? kStoppedAnswer : std::string_view(m_lastText));
        }
        m_checkpoint.messages.push_back(ChatMessage::user(std::string(AgentPrompts::reminder)));
        save();
        return std::nullopt;
    }

    Ending toolPhase(const AgentModelResponse &reply, const std::vector<Agent::ToolUse> &workUses,
                     const std::vector<Agent::ToolUse> &finishUses, const TurnSnapshot &before) {
        // Stored before any tool runs, because runWorkUse saves after each call. A crash between
        // two calls then leaves the uses on record, and prepareResumed can answer them.
        m_checkpoint.messages.push_back(ChatMessage{
            ChatMessage::Role::assistant, Agent::boundToolInputs(Agent::sanitizeServerBlocks(reply.blocks))});
        std::vector<Block> results;
        results.reserve(workUses.size() + finishUses.size());
        // What the model had read when it asked for these calls; a result among them comes after.
        const bool decidedOnOutsideText = m_checkpoint.outsideText;
        // Calls run one after another in the order of the reply, so a later one sees the job,
        // evidence and receipts left by an earlier one.
        for (const auto &use : workUses)
            results.push_back(runWorkUse(use, decidedOnOutsideText));

        // finish is judged only when it is the sole call. Beside other work the model would be
        // declaring an end before reading those results, and two finish calls could contradict
        // each other.
        if (finishUses.size() == 1 && workUses.empty()) {
            auto decision = finish(finishUses.front(), m_checkpoint);
            // No result block is needed for an accepted finish, because finished clears the
            // checkpoint and the conversation is not continued.
            if (auto *accepted = std::get_if<FinishResult>(&decision)) return finished(*accepted);
            results.push_back(
                Block::toolError(finishUses.front().id, std::get<FinishValidationError>(decision).message));
        } else {
            // Refused calls still need an answer each, or the next request would contain tool uses
            // without results.
            for (const auto &use : finishUses)
                results.push_back(Block::toolError(use.id, std::string(AgentPrompts::finishAlone)));
        }

        if (madeProgress(before)) {
            // Progress wipes the whole count, so only stagnant turns in a row reach the limit.
            // replyWithoutToolUse adds to the same counter.
            m_stagnantTurns = 0;
        } else {
            // The hint follows the tool results in the same user message. A refused finish also
            // lands here when nothing else changed in the turn.
            results.push_back(Block::text(std::string(AgentPrompts::progressGuard)));
            if (++m_stagnantTurns >= m_budget.maxStagnantTurns) {
                emit("loop_detected", kLoopDetected);
                // The results join the conversation first: a checkpoint never ends in unanswered uses.
                m_checkpoint.messages.push_back(ChatMessage{ChatMessage::Role::user, std::move(results)});
                save();
                return ending(AgentRunStatus::failed, kStagnationAnswer);
            }
        }
        m_checkpoint.messages.push_back(ChatMessage{ChatMessage::Role::user, std::move(results)});
        save();
        return std::nullopt;
    }

    // One work use of the tool phase: skipped past the tool-call budget, otherwise counted,
    // answered, recorded and saved. Returns its result block.
    Block runWorkUse(const Agent::ToolUse &use, bool outsideText) {
        // The budget is checked again per call, since one reply may ask for more than is left.
        // With 2 calls left and 5 requested, two run and three are answered as skipped;
        // checkLimits then ends the run at the next turn.
        if (m_checkpoint.toolCalls >= m_budget.maxToolCalls) {
            emit("tool_result", use.name + ": skipped at budget");
            return resultBlock(use.id,
                               AgentToolOutcome::failed(std::string(AgentPrompts::skippedAtBudget), false),
                               m_budget.maxToolResultBytes);
        }
        // Counted before the call, so a checkpoint saved by executeTool while a side effect is
        // pending already includes it. Unknown tools, inputs nested too deeply and update_job use
        // up the budget as well.
        m_checkpoint.toolCalls += 1;
        AgentToolOutcome outcome;
        auto tool = m_toolsByName.find(use.name);
        // The nesting check comes first, so no branch below has to handle such an input.
        if (Agent::toolInputTooDeep(use.inputJSON))
            outcome = AgentToolOutcome::failed(std::string(AgentPrompts::tooDeepInput), false);
        else if (use.name == "update_job")
            outcome = updateJob(use, m_checkpoint);
        else if (tool != m_toolsByName.end())
            outcome = executeTool(*m_runtime.m_checkpoints, use, *tool->second, m_request, m_checkpoint,
                                  m_execute, outsideText);
        else
            outcome = AgentToolOutcome::failed(std::string(AgentPrompts::unknownToolBefore) + use.name +
                                                   std::string(AgentPrompts::unknownToolAfter),
                                               false);
        // Recording comes before the reply is built and saved, so ids the model is shown can be
        // cited in a later finish.
        record(outcome, m_checkpoint);
        Block block = resultBlock(use.id, outcome, m_budget.maxToolResultBytes);
        emit("tool_result", use.name + ": " + std::string(rawValue(outcome.status)));
        // Saving after each call, not once per turn, means a crash loses the outcome of at most
        // the call under way, as long as the store accepts the save.
        save();
        return block;
    }

    bool madeProgress(const TurnSnapshot &before) const {
        // The job and the cache are compared by content, evidence and receipts by count. Repeating
        // a call that leaves the same cache entry, or filing evidence again under a known id, is
        // therefore no progress.
        return m_checkpoint.job != before.job || m_checkpoint.evidence.size() > before.evidence ||
               m_checkpoint.receipts.size() > before.receipts ||
               m_checkpoint.executionCache != before.executionCache;
    }

    AgentRunResult finished(const FinishResult &accepted) {
        try {
            // Any accepted finish clears the stored state, including needs_input and blocked, so
            // the same request sent again starts a new run.
            m_runtime.m_checkpoints->clear(m_request.sessionID);
        } catch (...) {
            // A stale checkpoint is only resumed by the same request text.
        }
        // Emitted before ending copies the trace, so the result contains this event too.
        emit("run_finished", rawValue(accepted.status));
        AgentRunResult result = ending(accepted.status, accepted.answer);
        result.citedEvidenceIDs = accepted.evidenceIDs;
        result.citedReceiptIDs = accepted.receiptIDs;
        // ending always attaches the checkpoint; it is removed here because there is nothing left
        // to resume.
        result.checkpoint.reset();
        return result;
    }

    void emit(std::string kind, std::string_view detail,
              std::optional<std::int64_t> contextSize = std::nullopt) {
        // The number is the event's position in this run's trace, so it starts at 0 and starts
        // over when a job is resumed.
        AgentTraceEvent event{
            static_cast<std::int64_t>(m_trace.size()), std::move(kind), std::string(detail),
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count(),
            contextSize};
        // The trace keeps its own copy and the handler gets the other one, so events are recorded
        // even when no handler is set.
        m_trace.push_back(event);
        if (m_onEvent) m_onEvent(AgentRuntimeEvent::trace(std::move(event)));
    }

    void save() {
        try {
            m_runtime.m_checkpoints->save(m_checkpoint);
        } catch (...) {
            // The run goes on or ends exactly as it would have.
        }
    }

    AgentRunResult ending(AgentRunStatus status, std::string_view answer) const {
        // Everything is copied from the current state, so events must be emitted and the
        // checkpoint changed before this is called.
        AgentRunResult result;
        result.runID = m_checkpoint.runID;
        result.status = status;
        result.answer = std::string(answer);
        result.job = m_checkpoint.job;
        result.evidence = m_checkpoint.evidence;
        result.receipts = m_checkpoint.receipts;
        result.trace = m_trace;
        result.usage = m_checkpoint.aggregateUsage;
        result.checkpoint = m_checkpoint;
        result.outsideText = m_checkpoint.outsideText;
        return result;
    }

    AgentRunResult budgetEnding(std::string_view answer) {
        // The event goes first so that the returned trace holds it. Its detail is the same
        // sentence the caller gets as the answer.
        emit("budget_exhausted", answer);
        save();
        return ending(AgentRunStatus::budgetExhausted, answer);
    }

    AgentRuntime &m_runtime;
    // This and the next four members refer to the arguments of run, which outlive this object
    // because run does not return before result does.
    const AgentRunRequest &m_request;
    const AgentRunBudget &m_budget;
    const AgentToolExecutor &m_execute;
    const AgentEventHandler &m_onEvent;
    const std::stop_token &m_stop;
    const Clock::time_point m_start; // every elapsed time is measured from it
    AgentRuntimeCheckpoint m_checkpoint;
    std::vector<AgentRuntimeTool> m_offered;                       // the caller's, then the control tools
    std::map<std::string, const AgentRuntimeTool *> m_toolsByName; // into m_offered
    std::vector<Agent::ToolDef> m_definitions;
    const std::string m_system;
    std::vector<AgentTraceEvent> m_trace;
    // Not part of the checkpoint, so a resumed run starts with a clean count.
    std::int64_t m_stagnantTurns = 0;
    std::string m_lastText; // the latest non-empty reply text of this call
};

AgentRunResult AgentRuntime::run(const AgentRunRequest &request, const std::vector<AgentRuntimeTool> &tools,
                                 const AgentToolExecutor &execute, const AgentEventHandler &onEvent,
                                 std::stop_token stop) {
    // Checked before acquire, so a caller's mistake is thrown without waiting for the session or
    // having to release it.
    std::set<std::string> names;
    for (const auto &tool : tools) {
        const auto &name = tool.definition.name;
        if (name == "update_job" || name == "finish" || !names.insert(name).second)
            throw std::invalid_argument("tool name '" + name + "' is taken");
    }
    // Blocks while another run holds the session. It stays outside the guard below, which must not
    // release a session that was never obtained.
    acquire(request.sessionID);
    struct Release {
        AgentRuntime &runtime;
        const std::string &sessionID;
        // Runs on a normal return and on an exception alike; without it, later runs of the session
        // would wait forever.
        ~Release() { runtime.release(sessionID); }
    } release{*this, request.sessionID};
    // Run is built after the session is held, so waiting does not use up the time budget and the
    // stored checkpoint is read after the previous run's last save. The temporary is destroyed
    // before release hands the session on.
    return Run(*this, request, tools, execute, onEvent, stop).result();
}

} // namespace brevane
