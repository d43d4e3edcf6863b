// One question: begin, the run on its worker, the tool hops, the events, the end, and the phone's ask.
#include "LumoraKivApp/agent/KivRelationshipAgentEngineInternal.hpp"

#include "LumoraKivApp/intelligence/KivPassServices.hpp"
#include "LumoraKivApp/relay/KivRelaySetup.hpp"

#include "Brevane/agent/AgentLoop.hpp"
#include "Brevane/agent/AgentRuntime.hpp"
#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/intelligence/KivRelationshipIntelligence.hpp"
#include "Brevane/intelligence/KivRelationshipIntelligenceCatalogue.hpp"

#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>

using Engine = KivRelationshipAgentEngine;
namespace intelligence = brevane::KivRelationshipIntelligence;

namespace {

// kQueried is used twice by absorbCorpus, as the live status and as a source listed with the
// answer. kClosed is the failure a tool call gets when its step could not run.
constexpr const char *kUnderstanding = "Understanding your question…";
constexpr const char *kQueried = "Queried the private corpus";
constexpr const char *kClosed = "The active workspace was closed.";

// Both loop kinds are handed this same grant. The sentence travels with the capability list, so a
// capability added here must still fit its promise of no message sending.
brevane::AgentAuthority authority() {
    using C = brevane::AgentCapability;
    return {{C::readCorpus, C::researchWeb, C::manageLists, C::manageTasks, C::manageDocuments,
             C::writeMemory, C::scheduleWork},
            "Private local relationship work requested in this conversation. No message sending or external "
            "notification authority."};
}

std::int64_t millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

// One step on the main thread, awaited by the worker with the run's stop token: a stopped run
// stops waiting at once, and a step not yet begun then does nothing.
template <class Step>
brevane::AgentToolOutcome onMain(const std::shared_ptr<Engine::Link> &link,
                                 const std::shared_ptr<Engine::Run> &run, Step step) {
    // Held by shared_ptr on both sides, because a stopped worker may leave before the posted step
    // has run, and that step still writes its outcome here.
    struct Hop {
        std::mutex mutex;
        std::condition_variable_any ready;
        std::optional<brevane::AgentToolOutcome> outcome;
    };
    auto hop = std::make_shared<Hop>();
    link->post([link, run, hop, step = std::move(step)]() mutable {
        // The outcome starts as a failure, so a missing engine or a stopped run still fills the
        // hop and releases the worker.
        auto outcome = brevane::AgentToolOutcome::failed(kClosed, false);
        if (link->engine && !run->stop.stop_requested()) outcome = step(*link->engine);
        {
            // Set under the mutex the waiter holds while testing its condition; otherwise the
            // notify could fall between the test and the wait and be lost.
            std::lock_guard lock(hop->mutex);
            hop->outcome = std::move(outcome);
        }
        hop->ready.notify_all();
    });
    std::unique_lock lock(hop->mutex);
    auto token = run->stop.get_token();
    // The wait returns false only when stop was requested with no outcome yet. A step already
    // running on the main thread is not interrupted; its outcome then goes unread.
    if (!hop->ready.wait(lock, token, [&] { return hop->outcome.has_value(); }))
        return brevane::AgentToolOutcome::failed(kClosed, false);
    return *hop->outcome;
}

// What a run's model calls showed of the relay: the failing call's account; none when it made
// calls and none failed or was stopped (each was answered); nullopt when nothing was learnt.
std::optional<lumora::KivRelaySetup::Problem> relayShown(const brevane::AgentRunResult &result) {
    // A model error outranks the trace: a run whose first call was answered and whose second
    // failed reports the failure.
    if (result.modelError) return lumora::KivRelaySetup::problemOf(result.modelError);
    const bool called = std::any_of(result.trace.begin(), result.trace.end(),
                                    [](const auto &event) { return event.kind == "model_request"; });
    // A blocked run proves nothing about the relay even if it made calls, so it falls through to
    // nullopt, as does a run with no model_request in its trace.
    if (called && result.status != brevane::AgentRunStatus::blocked)
        return lumora::KivRelaySetup::Problem::none;
    return std::nullopt;
}

} // namespace

// Typed questions take this path: the query doubles as the user's own words, and nothing in it
// counts as outside text.
void Engine::begin(const std::string &query, Surface surface) { beginRun(query, surface, query, false); }

void Engine::begin(const Line &question, Surface surface, std::optional<std::string> userWords) {
    // A question the user chose is theirs only in its own words: a name in it asks for nothing.
    if (userWords && *userWords == question.text()) userWords = question.ownWords();
    // Compared after the replacement above. With the text "Summarise: call Bob" and user words
    // "call Bob" the two differ, so the question is wrapped and beginRun is told it holds outside
    // text.
    const bool wrapped = !userWords || *userWords != question.text();
    // Wrapping counts only when user words were given. Without them, the line's own outside mark
    // decides alone.
    const bool outside = question.outside() || (wrapped && userWords);
    beginRun(question.text(), surface, std::move(userWords), outside);
}

void Engine::beginRun(const std::string &query, Surface surface, std::optional<std::string> userWords,
                      bool outsideText) {
    // A question that arrives while another is in progress is dropped here, not queued; askAttempt
    // is the path that waits.
    if (!m_state || m_thinking) return;
    const auto trimmed = brevane::text::trim(query);
    if (trimmed.empty()) return;
    // Demo mode is tested before the services, so a demo answers from its own results even when no
    // model is available.
    if (m_state->isDemoMode()) {
        m_results.append(demoResult(*m_state, trimmed));
        return;
    }
    if (!m_services || !m_services->ai.available()) {
        // The local answer stands; the page also says why the model was not asked.
        m_errorText = lumora::KivRelaySetup::sentence(lumora::KivRelaySetup::Problem::notConfigured);
        m_results.append(m_state->answerAgent(trimmed));
        emit progressChanged();
        return;
    }
    // No callback is passed: a question begun on a page shows its answer through m_results and the
    // progress signal.
    startRun(trimmed, surface, std::move(userWords), nullptr, outsideText);
}

// Shared by beginRun and askAttempt. It runs on the main thread, copies what the worker needs into
// a Run, and returns once the thread is launched. False means nothing was changed and done will
// not be called.
bool Engine::startRun(const std::string &query, Surface surface, std::optional<std::string> userWords,
                      AskDone done, bool outsideText) {
    if (!m_state || m_thinking) return false;
    KivAppState &state = *m_state;
    m_pendingQuery = query;
    m_streamText.clear();
    m_toolStatus = kUnderstanding;
    m_errorText.reset();
    m_thinking = true;
    // A new generation for each run: applyEvent and finish compare it with the run's own, so late
    // events from an earlier run cannot touch the current one.
    m_generation = brevane::makeUUID();
    emit progressChanged();

    auto run = std::make_shared<Run>();
    run->generation = m_generation;
    run->query = query;
    // Trimmed as the query was by the callers, so stray spaces alone do not make the words look
    // wrapped: " hello " and "hello" compare equal below.
    run->userWords = userWords ? std::optional(brevane::text::trim(*userWords)) : std::nullopt;
    run->state = &state;
    // Aliases, corpus path and nameless names are copied now, because queryCorpus reads them on
    // the worker, where the app state must not be touched.
    run->excludedAliases = state.privateChannelHandleIDs();
    run->corpusPath = brevane::MessageCorpus::defaultArchiveURL(state.paths());
    run->nameless = state.namelessNames();
    run->askDone = std::move(done);
    m_run = run;

    const bool calendar = m_calendar && m_calendar->isConnected();
    const std::string phone =
        surface == Surface::phone ? "\n\n" + std::string(intelligence::phoneSurfaceSection()) : std::string();
    run->started = std::chrono::steady_clock::now();
    note("query", query);
    const std::string sessionID = "kiv-" + m_activeConversationID;
    // Words wrapped around the user's own (a document's title) are neither theirs nor ours; an
    // earlier turn that read outside text left its mark in the answer this run reads; the opening
    // context names lists and types others may have named.
    const Line snapshot = relationshipMap(state);
    const bool wrapped = run->userWords && *run->userWords != query;
    // One true condition marks the whole run as having met outside text from its first step. A
    // single marked turn in m_storedTurns is enough, since its answer is part of the conversation
    // sent along.
    const bool priorOutsideText = outsideText || wrapped || snapshot.outside() ||
                                  std::any_of(m_storedTurns.begin(), m_storedTurns.end(),
                                              [](const StoredTurn &turn) { return turn.outsideText; });
    const auto tools = intelligence::agentRuntimeTools(m_calendar && m_calendar->isConnected());

    auto link = m_link;
    brevane::AgentToolExecutor execute = [link, run](const brevane::Agent::ToolUse &use,
                                                     const brevane::AgentToolExecutionContext &context) {
        // The corpus search runs on the worker, so a long one does not hold up the interface; only
        // folding its findings into the run hops to the main thread. The other tools run wholly on
        // the main thread.
        if (use.name == "query_corpus") {
            auto found = Engine::queryCorpus(use, run->excludedAliases, run->corpusPath, run->nameless);
            return onMain(link, run, [run, found = std::move(found)](Engine &engine) {
                return engine.absorbCorpus(*run, found);
            });
        }
        return onMain(link, run, [run, use, context](Engine &engine) {
            return engine.executeOnMain(*run, use, context);
        });
    };
    brevane::AgentEventHandler onEvent = [link, run](const brevane::AgentRuntimeEvent &event) {
        // Posted without waiting, unlike a tool step: the worker needs no reply. The engine
        // pointer is tested on the main thread, when the event is delivered.
        link->post([link, run, event] {
            if (link->engine) link->engine->applyEvent(run, event);
        });
    };

    std::function<brevane::AgentRunResult(std::stop_token)> drive;
    const std::string memory = m_memory ? m_memory->promptSection(1200) : std::string();
    // The two loops split the prompt differently. The lean loop takes a stable system prompt and
    // puts snapshot, memory and time in a separate turn context; the other folds snapshot and
    // memory into its system prompt.
    if (m_flags.leanAgentLoop) {
        brevane::AgentLoop::Request request{
            sessionID,
            query,
            intelligence::stableSystemPrompt(calendar) + phone,
            intelligence::turnContext(snapshot.text(), memory, intelligence::currentTimestamp(m_clock())),
            m_conversation,
            authority(),
            brevane::AgentLoop::Budget::standard(),
            priorOutsideText};
        // Everything is captured by value, since drive runs on the worker after this function has
        // returned and its locals are gone.
        drive = [loop = leanLoop(), request = std::move(request), tools, execute,
                 onEvent](std::stop_token stop) { return loop->run(request, tools, execute, onEvent, stop); };
    } else {
        brevane::AgentRunRequest request{
            sessionID,
            query,
            intelligence::systemPrompt(snapshot.text(), memory, calendar) + phone,
            m_conversation,
            authority(),
            brevane::AgentRunBudget(32, 64, 2, 2, 600.0, 1'000'000, 24'576, 480'000, 1'200'000, 48'000, 8, 3),
            std::nullopt,
            priorOutsideText};
        drive = [runtime = runtime(), request = std::move(request), tools, execute, onEvent](
                    std::stop_token stop) { return runtime->run(request, tools, execute, onEvent, stop); };
    }

    // Detached: neither stop() nor the destructor waits for it; it holds what it reads.
    ++link->workers;
    std::jthread([link, run, drive = std::move(drive)] {
        auto result = drive(run->stop.get_token());
        link->post([link, run, result = std::move(result)] {
            if (link->engine) link->engine->finish(run, result);
        });
        // Counted down last, after the result has been posted, so the count covers the worker's
        // whole use of the link.
        --link->workers;
    }).detach();
    return true;
}

// The second half of a corpus query, on the main thread. Names the search grounded become handles
// that later tool calls may rely on; a name resolvePerson cannot settle is skipped. The outcome
// itself was made on the worker and passes through unchanged.
brevane::AgentToolOutcome Engine::absorbCorpus(Run &run, const CorpusExecution &execution) {
    if (!run.state) return brevane::AgentToolOutcome::failed(kClosed, false);
    run.artifacts.sources.emplace_back(kQueried);
    for (const auto &name : execution.groundedNames) {
        const auto resolution = resolvePerson(name, *run.state);
        if (const auto *found = resolution.found()) {
            run.artifacts.handles.insert(found->handleID);
            run.artifacts.groundedHandles.insert(found->handleID);
        }
    }
    // Findings are recorded whichever run is current, but the status line belongs to the current
    // run alone.
    if (run.generation == m_generation) {
        m_toolStatus = kQueried;
        emit progressChanged();
    }
    return execution.outcome;
}

brevane::AgentToolOutcome Engine::executeOnMain(Run &run, const brevane::Agent::ToolUse &use,
                                                const brevane::AgentToolExecutionContext &context) {
    if (!run.state) return brevane::AgentToolOutcome::failed(kClosed, false);
    // Judged before this call's own results are absorbed: with two actions recorded a third is
    // allowed, with three no more are.
    const bool allowAction = run.artifacts.actions.size() < 3;
    // The user's own words go in separately from the model's request, along with the handles
    // grounded so far and whether outside text has been met.
    const auto execution = execute(use, *run.state, run.userWords.value_or(std::string()),
                                   run.artifacts.groundedHandles, allowAction, context.outsideText);
    run.artifacts.absorb(execution);
    if (run.generation == m_generation) {
        m_toolStatus = execution.status.text();
        emit progressChanged();
    }
    note("tool", use.name + " → " + execution.status.text(), std::nullopt,
         static_cast<std::int64_t>(execution.content.text().size()));
    return runtimeOutcome(use, execution, context);
}

void Engine::applyEvent(const std::shared_ptr<Run> &run, const brevane::AgentRuntimeEvent &event) {
    if (run->generation != m_generation) return;
    if (event.kind == brevane::AgentRuntimeEvent::Kind::text) {
        m_streamText += event.text;
    } else if (event.traceEvent.kind == "tool_result") {
        // Text streamed before a tool result was interim talk, so it is cleared and the next words
        // start afresh. Nothing is lost for good, as finish takes the answer from the result, not
        // from this stream.
        m_streamText.clear();
        m_toolStatus = "Working through the evidence…";
    } else if (event.traceEvent.kind == "context_compacted") {
        m_toolStatus = "Condensed earlier work safely…";
    } else {
        // Other trace events change nothing on the page, so they skip the signal.
        return;
    }
    emit progressChanged();
}

void Engine::finish(const std::shared_ptr<Run> &run, const brevane::AgentRunResult &result) {
    // A stopped or superseded run ends here, before its callback, the results or the stored turns
    // are touched.
    if (run->stop.stop_requested() || run->generation != m_generation) return;
    // Taken out of the run, so the callback can be used once at most.
    auto done = std::exchange(run->askDone, nullptr);
    note("timing", timingBreakdown(result.trace, result.usage));
    KivAppState *state = run->state;
    if (!state) {
        // The state went away under the run: nothing to answer against.
        reset(run->generation);
        if (done) done(std::nullopt);
        return;
    }
    // What this run met of the relay stands for every page, as a scan's would.
    if (auto shown = relayShown(result)) state->setRelayFault(*shown);
    using Status = brevane::AgentRunStatus;
    // Only these two endings fall back to the local answer. Any other status, blocked included, is
    // kept below as an answer and a stored turn.
    if (result.status == Status::budgetExhausted || result.status == Status::failed) {
        // A relay that turns the app secret away or cannot be reached fails every run alike, and
        // one at capacity reads as on every page; the loop's own ending says the rest.
        const auto said = state->relayFailureText(result.modelError);
        const bool pageWide =
            !state->relayProblemText().isEmpty() || lumora::KivRelaySetup::atCapacity(result.modelError);
        // The relay's sentence wins only when the fault is page-wide and there is a sentence to
        // show; otherwise the loop's own closing text explains the failure.
        m_errorText = pageWide && !said.empty() ? said : result.answer;
        // The local answer is shown, but no turn is stored and m_conversation is left alone, so a
        // failed question is not part of what later runs read.
        m_results.append(state->answerAgent(run->query));
        reset(run->generation);
        // The figure here is elapsed milliseconds, while the call for an answered run below passes
        // the number of model requests.
        usage("fallback", static_cast<double>(millisecondsSince(run->started)));
        if (done) done(std::nullopt);
        return;
    }
    const std::string stage(brevane::rawValue(result.status));
    note("answer", stage, millisecondsSince(run->started), static_cast<std::int64_t>(result.answer.size()));
    std::int64_t modelRequests = 0;
    for (const auto &event : result.trace)
        if (event.kind == "model_request") ++modelRequests;
    usage(stage, static_cast<double>(modelRequests));

    const std::string kept = keptAnswer(result.answer);
    const auto base = state->answerAgent(run->query);
    std::vector<Relationship> touched;
    std::vector<Relationship> grounded;
    for (const auto &relationship : state->allRelationships()) {
        // Of the people the tools touched, those the answer names are preferred. If tools touched
        // A and B and the text names A, only A is shown; if it names neither, both are; if none
        // were touched, the local answer's contacts stand in.
        if (!run->artifacts.handles.contains(relationship.handleID)) continue;
        touched.push_back(relationship);
        if (answerNames(kept, relationship)) grounded.push_back(relationship);
    }
    KivAppState::AgentResult answer;
    answer.id = brevane::makeUUID();
    answer.query = run->query;
    answer.title = base.canSave ? base.title : "What Ostrel found";
    answer.titleNamedBy = base.canSave ? base.titleNamedBy : lumora::KivNamedBy::ours;
    answer.summary = kept;
    answer.contacts = !grounded.empty() ? grounded : !touched.empty() ? touched : base.contacts;
    // Saving is not offered when the run has already created a smart list.
    answer.canSave = base.canSave && !run->artifacts.createdSmartList;
    answer.sources = unique(run->artifacts.sources);
    answer.isIntelligent = true;
    const auto &actions = run->artifacts.actions;
    // At most three actions are shown; min keeps the end iterator within a shorter list.
    answer.actions.assign(actions.begin(), actions.begin() + static_cast<std::ptrdiff_t>(
                                                                 std::min<std::size_t>(3, actions.size())));
    m_results.append(answer);

    // The turn keeps the outside-text mark, which startRun reads to mark the runs that follow.
    StoredTurn turn{run->query, answer.title, kept, m_clock(), {}, result.outsideText};
    // The shown answer may carry unconfirmed actions; the stored turn keeps only confirmed ones.
    std::copy_if(answer.actions.begin(), answer.actions.end(), std::back_inserter(turn.actions),
                 [](const AgentAction &action) { return action.isConfirmed(); });
    m_storedTurns.push_back(std::move(turn));
    persistActive();
    reset(run->generation);
    // Later runs get the plain question and the kept answer, not the tool calls between them.
    m_conversation.push_back(brevane::Agent::ChatMessage::user(run->query));
    m_conversation.push_back(brevane::Agent::ChatMessage::assistant(kept));
    if (done) done(AskAnswer{answer.summary, answer.actions});
}

// A texted question: the words are the user's own, so query and userWords match and startRun does
// not see them as wrapped. An empty one is answered at once with nothing.
void Engine::ask(const std::string &channelQuery, AskDone done) {
    auto trimmed = brevane::text::trim(channelQuery);
    if (trimmed.empty()) {
        done(std::nullopt);
        return;
    }
    auto state = std::make_shared<AskState>();
    state->query = trimmed;
    state->userWords = trimmed;
    state->done = std::move(done);
    askAttempt(state);
}

// Like ask, but userWords stays unset: the prompt is not something the user has just said, and its
// outside mark is passed on instead.
void Engine::runTask(const Line &prompt, AskDone done) {
    auto trimmed = brevane::text::trim(prompt.text());
    if (trimmed.empty()) {
        done(std::nullopt);
        return;
    }
    auto state = std::make_shared<AskState>();
    state->query = trimmed;
    state->outsideText = prompt.outside();
    state->done = std::move(done);
    askAttempt(state);
}

// Each try tests everything again, because the workspace, demo mode or the services may change
// during a wait. Its endings call done themselves, except when startRun accepts the question and
// finish takes over.
void Engine::askAttempt(const std::shared_ptr<AskState> &ask) {
    if (m_thinking) {
        // Waits out the question in progress, then tries again.
        QTimer::singleShot(std::chrono::milliseconds(500), m_link->poster.get(), [link = m_link, ask] {
            // The link is captured rather than the engine, which may be gone when the timer fires;
            // the retry then does nothing.
            if (link->engine) link->engine->askAttempt(ask);
        });
        return;
    }
    if (!m_state) {
        ask->done(std::nullopt);
        return;
    }
    if (m_state->isDemoMode()) {
        auto demo = demoResult(*m_state, ask->query);
        m_results.append(demo);
        ask->done(AskAnswer{demo.summary, demo.actions});
        return;
    }
    if (!m_services || !m_services->ai.available()) {
        m_results.append(m_state->answerAgent(ask->query));
        // The local answer appears in the app, but the caller gets nullopt, so it can tell this
        // from a model's answer.
        ask->done(std::nullopt);
        return;
    }
    if (startRun(ask->query, Surface::phone, ask->userWords, ask->done, ask->outsideText)) return;
    // Counts refused starts, not the half-second waits above: the fourth refusal gives up.
    if (++ask->lostRaces >= 4) {
        ask->done(std::nullopt);
        return;
    }
    askAttempt(ask);
}
