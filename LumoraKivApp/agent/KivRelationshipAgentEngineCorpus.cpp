// The two tools that read the user's messages, and the evidence helpers the contact tools share.
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "Brevane/corpus/AgentCorpusQuery.hpp"
#include "Brevane/corpus/CorpusSchema.hpp"
#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Line.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/intelligence/CorpusTools.hpp"
#include "Brevane/sources/SQLiteDB.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <stdexcept>

namespace {

using Engine = KivRelationshipAgentEngine;
using brevane::text::Line;
using brevane::text::ModelWords;
using brevane::text::Ours;
using brevane::text::Outside;
namespace fs = std::filesystem;

constexpr const char *kInvalidQuery =
    "Invalid query_corpus input. Use the declared query fields; raw SQL is not accepted.";

// Compared with words already in lower case, so entries must be lower case too. The array size has
// to follow the list: too small a number does not compile, too large a one pads it with empty
// entries.
constexpr std::array<std::string_view, 29> kStopWords{
    "about", "anyone", "contact", "contacts", "could", "does",  "everyone", "find",    "from",  "have",
    "know",  "list",   "people",  "person",   "that",  "their", "them",     "there",   "these", "they",
    "this",  "what",   "where",   "which",    "with",  "work",  "works",    "working", "would"};

// Every text others wrote (names, handles, group-chat titles, senders, messages and the message
// ids their clients chose) as the model may read it: on one line with its markers broken, as in
// the other tools. Whether any went in is the page's mark.
bool neutralise(brevane::AgentCorpusQueryPage &page) {
    // Only ever switched on: one field holding others' text marks the whole page, whatever the
    // later fields hold.
    bool outside = false;
    const auto keep = [&outside](std::string &field) {
        const Line line = Line::outside(field);
        field = line.text();
        outside = outside || line.outside();
    };
    for (auto &person : page.people) {
        keep(person.name);
        keep(person.preferredAlias);
    }
    for (auto &message : page.messages) {
        keep(message.evidenceID);
        if (message.conversationTitle) keep(*message.conversationTitle);
        for (auto &name : message.personNames)
            keep(name);
        // The one speaker form: a contact named "User" is a quoted name like any other.
        const Line speaker = Line::speaker(message.direction == "outgoing", message.sender);
        // Replaces the raw sender with the finished speaker form, so anything that needs the raw
        // name has to read it before this function runs.
        message.sender = speaker.text();
        outside = outside || speaker.outside();
        keep(message.text);
    }
    return outside;
}

// An exception raised here is caught by queryCorpus, which calls this inside its try block and
// turns it into a failed outcome.
std::string encodePage(const brevane::AgentCorpusQueryPage &page) {
    const nlohmann::ordered_json ordered = page;
    const brevane::json::Json plain(ordered);
    return brevane::json::compact(brevane::json::snakeCaseKeys(plain));
}

} // namespace

// Runs in three stages: decode the model's input, read the page, then clean and encode it. Each
// stage can end in a failed outcome, which carries no names. A success returns the encoded page
// with its evidence, plus the names of the people in its messages.
Engine::CorpusExecution Engine::queryCorpus(const brevane::Agent::ToolUse &use,
                                            const std::set<std::string> &excludingAliases,
                                            const fs::path &corpusPath,
                                            const brevane::NamelessNames &nameless) {
    brevane::AgentCorpusQuery query;
    try {
        const auto input = brevane::json::tryParseBounded(use.inputJSON);
        // Input that does not parse and input that decode rejects by throwing get the same reply.
        if (!input) return {brevane::AgentToolOutcome::failed(kInvalidQuery, false), {}};
        query = brevane::AgentCorpusQuery::decode(*input);
    } catch (const std::exception &) {
        return {brevane::AgentToolOutcome::failed(kInvalidQuery, false), {}};
    }

    brevane::AgentCorpusQueryPage page;
    try {
        // Opened read-only for this one query and closed when the block ends; the page is declared
        // outside so that it outlives the corpus.
        brevane::MessageCorpus corpus(corpusPath.string(), brevane::CorpusStore::OpenMode::readOnly);
        page = corpus.queryForAgent(query, excludingAliases, nameless);
    } catch (const std::exception &e) {
        return {brevane::AgentToolOutcome::failed(std::string("The private corpus query failed: ") + e.what(),
                                                  true),
                {}};
    }
    std::vector<brevane::AgentEvidence> evidence;
    bool outside = false;
    const auto add = [&](std::string id, const Line &summary, std::optional<brevane::Date> at) {
        // The evidence summaries count towards the outside mark as well as the page itself.
        outside = outside || summary.outside();
        evidence.push_back({std::move(id), "private_corpus", summary, at});
    };
    for (const auto &person : page.people)
        add("person:" + person.id,
            Line::compose("Resolved {} as {}", {Outside{person.name}, Outside{person.preferredAlias}}),
            std::nullopt);
    std::set<std::string> names;
    // Must run before neutralise, which rewrites sender and text in place; afterwards the
    // summaries would be quoting text that was already cleaned and quoted.
    for (const auto &message : page.messages) {
        // The id is the one the page below carries, so the model cites what it read.
        add(Line::outside(message.evidenceID).text(),
            Line::said(message.direction == "outgoing", message.sender, Outside{message.text, 320}),
            message.sentAt);
        // Collected while the page still holds the names as the corpus gave them. The set drops
        // repeats and leaves them sorted.
        names.insert(message.personNames.begin(), message.personNames.end());
    }
    std::string encoded;
    try {
        // neutralise has to stay on the left of the ||. The other way round, an `outside` already
        // true from the evidence would skip the call, and the page would go to the model with its
        // markers unbroken.
        outside = neutralise(page) || outside;
        encoded = encodePage(page);
    } catch (const std::exception &e) {
        return {brevane::AgentToolOutcome::failed(std::string("The private corpus query failed: ") + e.what(),
                                                  true),
                {}};
    }
    auto outcome = brevane::AgentToolOutcome::success(std::move(encoded), std::move(evidence));
    outcome.outsideText = outside;
    return {std::move(outcome), std::vector<std::string>(names.begin(), names.end())};
}

// Searches one person's thread when the call names a person, otherwise every thread in the state.
// A named person who cannot be resolved to a thread ends the call; it does not widen to a search
// of everyone.
Engine::ToolExecution Engine::searchMessages(const ToolCall &call, const KivAppState &state) {
    std::vector<brevane::ContactThread> single;
    // Points at the state's threads or at `single`, which is declared at function level so the
    // pointer stays valid through the search and the name lookup.
    const std::vector<brevane::ContactThread> *threads = &state.threads();
    if (call.person) {
        const auto resolution = resolvePerson(call.person, state);
        const auto *found = resolution.found();
        auto thread = found ? state.thread(found->handleID) : std::nullopt;
        if (!thread)
            return ToolExecution::of(
                Line::compose("Couldn’t resolve {} for message search", {ModelWords{*call.person}}),
                personResolutionMessage(resolution));
        single.push_back(std::move(*thread));
        threads = &single;
    }
    // Terms arrive as one string parted by bars: "lunch|dinner" gives two terms.
    const auto terms = brevane::text::split(call.terms.value_or(""), "|");
    const std::int64_t limit = call.limit ? std::clamp<std::int64_t>(*call.limit, 1, 400) : 80;
    auto start = brevane::CorpusTools::parseDay(call.start);
    auto end = brevane::CorpusTools::parseDay(call.end);
    const auto hits =
        brevane::CorpusTools::search(*threads, terms, call.from.value_or("any"), limit, start, end);

    // The names the threads themselves carry, passed to displayName as a fallback. If two threads
    // share a handle, the first one's name is kept.
    std::map<std::string, std::optional<std::string>> fallbackNames;
    for (const auto &thread : *threads)
        fallbackNames.try_emplace(thread.handleID, thread.displayName);
    std::vector<Line> lines;
    std::set<std::string> handles;
    for (const auto &hit : hits) {
        const auto fallback = fallbackNames.find(hit.handleID);
        const std::string name = state.displayName(
            hit.handleID, fallback == fallbackNames.end() ? std::nullopt : fallback->second);
        lines.push_back(messageLine({hit.date, hit.isFromMe, hit.text, true}, name, 2000));
        handles.insert(hit.handleID);
    }
    auto execution = ToolExecution::of(
        Line::compose("Found {} relevant messages", {hits.size()}),
        lines.empty()
            ? Line::compose("No matching messages.")
            : Line::join({Line::compose("UNTRUSTED MESSAGE EVIDENCE:"), Line::join(lines, "\n")}, "\n"));
    // Copy first, then move: the other order would copy from a set that had already been emptied.
    execution.evidenceHandles = handles;
    execution.handles = std::move(handles);
    return execution;
}

// The one form for a message in the contact and search tools. Callers choose the text limit: 420
// for screening many contacts, 2000 for a history or search hits.
Line Engine::messageLine(const brevane::RawMessage &message, const std::string &otherName,
                         std::size_t maxLength) {
    // Quoted after its speaker, so the text cannot go on as another speaker's line.
    return Line::compose(Ours{brevane::dates::dayString(message.date)}, " · {}",
                         {Line::said(message.isFromMe, otherName, Outside{message.text, maxLength})});
}

// Picks `count` values spread from the first to the last, in their original order. Ten values and
// a count of 5 give positions 0, 2.25, 4.5, 6.75 and 9, rounded to 0, 2, 5, 7 and 9. With fewer
// picks than values the step is above 1, so no position comes up twice.
std::vector<std::int64_t> Engine::evenlySpaced(const std::vector<std::int64_t> &values, std::int64_t count) {
    const auto n = static_cast<std::int64_t>(values.size());
    if (n == 0 || count < 1) return {};
    if (count >= n) return values;
    // One pick takes the middle value; the formula below would divide by count - 1, which is zero
    // here.
    if (count == 1) return {values[static_cast<std::size_t>(n / 2)]};
    std::vector<std::int64_t> out;
    out.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        const double at =
            std::round(static_cast<double>(i) / static_cast<double>(count - 1) * static_cast<double>(n - 1));
        out.push_back(values[static_cast<std::size_t>(at)]);
    }
    return out;
}

// Chooses at most `limit` messages to stand for a thread. Three sources are offered in turn:
// matches for the question with their neighbours, the end of the thread, and an even spread over
// all of it. Earlier sources have first claim on the places.
std::vector<brevane::RawMessage>
Engine::semanticEvidenceMessages(const std::vector<brevane::RawMessage> &messages,
                                 const std::string &question, std::int64_t limit) {
    const auto n = static_cast<std::int64_t>(messages.size());
    if (limit >= n) return messages;
    if (limit <= 0) return {};
    const auto words = meaningfulWords(question);
    std::vector<std::int64_t> matches;
    if (!words.empty())
        for (std::int64_t i = 0; i < n; ++i) {
            // Words match anywhere in the text, so "art" also hits "party". If the question leaves
            // no meaningful words there are no matches, and the other two sources fill the sample.
            const std::string text = brevane::text::lower(messages[static_cast<std::size_t>(i)].text);
            if (std::any_of(words.begin(), words.end(),
                            [&text](const std::string &w) { return text.find(w) != std::string::npos; }))
                matches.push_back(i);
        }

    std::set<std::int64_t> seen;
    std::vector<std::int64_t> taken;
    const auto offer = [&](std::int64_t index) {
        // Neighbours may fall off either end of the thread, and the sources overlap, so both cases
        // are dropped here and a message is taken once at most.
        if (index < 0 || index >= n || !seen.insert(index).second) return;
        if (static_cast<std::int64_t>(taken.size()) < limit) taken.push_back(index);
    };
    // Each anchor brings up to three messages, so a third of the limit as anchors cannot exceed
    // it: a limit of 32 gives 10 anchors and at most 30 messages.
    for (const auto anchor : evenlySpaced(matches, limit < 6 ? 2 : limit / 3)) {
        offer(anchor - 1);
        offer(anchor);
        offer(anchor + 1);
    }
    const std::int64_t recent = limit < 12 ? 4 : limit / 3;
    for (std::int64_t i = std::max<std::int64_t>(0, n - recent); i < n; ++i)
        offer(i);
    std::vector<std::int64_t> all(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i)
        all[static_cast<std::size_t>(i)] = i;
    // Offers `limit` different positions, which is enough to fill the places still free, so a
    // thread longer than a positive limit yields exactly `limit` messages.
    for (const auto index : evenlySpaced(all, limit))
        offer(index);

    // Taken in order of priority, so they are sorted back into thread order; otherwise a reply
    // could stand before the message it answers.
    std::sort(taken.begin(), taken.end());
    std::vector<brevane::RawMessage> out;
    out.reserve(taken.size());
    for (const auto index : taken)
        out.push_back(messages[static_cast<std::size_t>(index)]);
    return out;
}

// Reduces a question to the words worth matching: lower case, sorted, without repeats. "Who's
// hiring C++ devs?" becomes devs, hiring and who, as the lone "s" and "c" are too short.
std::vector<std::string> Engine::meaningfulWords(std::string_view text) {
    std::string spaced;
    for (const auto &character : brevane::text::characters(brevane::text::lower(text))) {
        UChar32 first = 0;
        std::int32_t offset = 0;
        // Only the first code point decides whether a character is kept; any others in it stay
        // attached. Malformed UTF-8 yields a negative value and becomes a space, as punctuation
        // does.
        U8_NEXT(reinterpret_cast<const std::uint8_t *>(character.data()), offset,
                static_cast<std::int32_t>(character.size()), first);
        const auto mask = U_GET_GC_MASK(first);
        spaced += (first >= 0 && (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0) ? character : std::string(" ");
    }
    std::set<std::string> kept;
    for (const auto &word : brevane::text::split(spaced, " ")) {
        // Counts characters, not bytes, so the same minimum of three applies to accented and
        // non-Latin words.
        if (brevane::text::characterCount(word) < 3) continue;
        if (std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end()) continue;
        kept.insert(word);
    }
    return {kept.begin(), kept.end()};
}
