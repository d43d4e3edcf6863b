// What one run's tools touched, whether the answer names a contact, the run's timing line and
// the one-line summary of a contact.
#include "LumoraKivApp/agent/KivAgentText.hpp"
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <unordered_set>

namespace {

using Engine = KivRelationshipAgentEngine;

std::string number(std::int64_t value) { return std::to_string(value); }

} // namespace

// Each tool execution is folded into the run's totals. `sources` gains an entry per call, in call
// order, even if the text repeats, while the handles go in by key, so a contact touched by two
// tools is held once.
void Engine::RunArtifacts::absorb(const ToolExecution &execution) {
    sources.push_back(execution.status.text());
    handles.insert(execution.handles.begin(), execution.handles.end());
    groundedHandles.insert(execution.evidenceHandles.begin(), execution.evidenceHandles.end());
    // Earlier actions go first in the joined list, so when a new action repeats one the run
    // already has, the earlier one survives with its place.
    std::vector<AgentAction> all = actions;
    all.insert(all.end(), execution.actions.begin(), execution.actions.end());
    actions = uniqueAgentActions(all);
    // Once one execution has made a smart list the flag stays set; a later execution that made
    // none can't clear it.
    createdSmartList = createdSmartList || execution.createdSmartList;
}

// Drops repeated actions and keeps the first of each, in the order given. `absorb` relies on that
// order to leave the run's existing actions where they were.
std::vector<Engine::AgentAction>
Engine::RunArtifacts::uniqueAgentActions(const std::vector<AgentAction> &actions) {
    std::unordered_set<std::string> seen;
    std::vector<AgentAction> out;
    for (const auto &action : actions) {
        // Two actions are the same when kind, contact and title agree. The title is normalised to
        // NFC first, so an "é" stored as one code point and an "e" with a combining accent give
        // the same key. Case still counts: "Call Ana" and "call Ana" stay apart.
        const std::string key = std::string(rawValue(action.kind)) + "-" + action.handleID + "-" +
                                brevane::text::nfc(action.title);
        if (seen.insert(key).second) out.push_back(action);
    }
    return out;
}

// Tries the full name as a substring first, then falls back to single words, so an answer that
// uses only part of a name still counts. For "Ana de Souza", "Souza" alone is enough; "de" is too
// short to count.
bool Engine::answerNames(std::string_view answer, const Relationship &relationship) {
    if (KivAgentText::containsIgnoringCaseAndDiacritics(answer, relationship.name)) return true;
    const auto answerWords = KivAgentText::alphanumericWords(brevane::text::lower(answer));
    const std::unordered_set<std::string> words(answerWords.begin(), answerWords.end());
    const auto nameWords = KivAgentText::alphanumericWords(brevane::text::lower(relationship.name));
    return std::any_of(nameWords.begin(), nameWords.end(), [&words](const std::string &w) {
        // Length is counted in characters, not bytes. Words are compared whole, so "Ann" is not
        // found in "annual".
        return brevane::text::characterCount(w) > 2 && words.contains(w);
    });
}

// Keeps the first of each value and the original order: b, a, b gives b, a.
std::vector<std::string> Engine::unique(const std::vector<std::string> &values) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> out;
    for (const auto &value : values)
        if (seen.insert(value).second) out.push_back(value);
    return out;
}

// An event lasts until the next one starts. With model_request at 200 ms, tools_started at 3200,
// model_request at 3700 and a last event at 6100, the model gets 3000 + 2400 ms, the tools 500,
// and the line reads "total 6s · model 5s · local 0s · rounds 2 [30+24]".
std::string Engine::timingBreakdown(const std::vector<brevane::AgentTraceEvent> &trace,
                                    const brevane::AgentTokenUsage &usage) {
    // The empty test has to come first, since `back()` on an empty vector is undefined.
    if (trace.empty() || trace.back().elapsedMilliseconds < 1) return "no trace";
    const std::int64_t total = trace.back().elapsedMilliseconds;
    std::int64_t model = 0;
    std::int64_t local = 0;
    std::vector<std::string> rounds;
    std::optional<std::int64_t> firstContext;
    std::int64_t largestContext = 0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        // The last event has no successor, so it ends at the total and lasts zero.
        const std::int64_t end = i + 1 < trace.size() ? trace[i + 1].elapsedMilliseconds : total;
        // Held at zero so that an event stamped earlier than the one before it can't take time off
        // the sums.
        const std::int64_t duration = std::max<std::int64_t>(0, end - trace[i].elapsedMilliseconds);
        const auto &kind = trace[i].kind;
        // A retry adds to the model's time but opens no round below, so the bracketed rounds can
        // add up to less than the model figure.
        if (kind == "model_request" || kind == "model_retry") model += duration;
        if (kind == "tools_started") local += duration;
        // Rounds are in tenths of a second, unlike the whole seconds elsewhere in the line: 2400
        // ms is shown as 24.
        if (kind == "model_request") rounds.push_back(number(duration / 100));
        // Events that carry no context size are skipped, so the first figure comes from the first
        // event that has one.
        if (const auto bytes = trace[i].contextBytes) {
            if (!firstContext) firstContext = *bytes;
            largestContext = std::max(largestContext, *bytes);
        }
    }
    // Share of the prompt read from cache, with writes left out: 1000 input and 3000 read tokens
    // give 75%. A base below 1 prints "n/a" instead of dividing by zero.
    const std::int64_t cacheBase = usage.inputTokens + usage.cacheReadTokens;
    const std::string cache =
        cacheBase < 1 ? "cache n/a" : "cache " + number(usage.cacheReadTokens * 100 / cacheBase) + "%";
    // Integer division cuts rather than rounds, so 1999 ms prints as 1s.
    return "total " + number(total / 1000) + "s · model " + number(model / 1000) + "s · local " +
           number(local / 1000) + "s · rounds " + number(static_cast<std::int64_t>(rounds.size())) + " [" +
           brevane::text::join(rounds, "+") + "] · ctx " + number(firstContext.value_or(0) / 1024) + "KB→" +
           number(largestContext / 1024) + "KB · tok " + number(usage.inputTokens) + "in/" +
           number(usage.outputTokens) + "out/" + number(usage.cacheReadTokens) + "read/" +
           number(usage.cacheWriteTokens) + "written · " + cache;
}

// The name and the last message are quoted as outside text, so neither can pass for one of the
// line's own fields. `briefPayload` uses this line for its relationship section.
Engine::Line Engine::contactLine(const Relationship &relationship, const KivAppState &state) const {
    using brevane::text::Ours;
    using brevane::text::Outside;
    const auto group = state.group(relationship.handleID);
    const std::string when = KivAgentText::relativeDate(relationship.lastMessageAt, m_clock());
    return Line::quoted(Outside{relationship.name}) +
           Line::compose(" · {} · {} messages · last active {} · {} open · latest: {}",
                         {group ? Line::part(lumora::nameValue(group->name, group->namedBy))
                                : Line::compose("Unsorted"),
                          relationship.totalMessages, Ours{when}, relationship.openLoopCount,
                          Line::quoted(Outside{relationship.lastMessagePreview, 2000})});
}
