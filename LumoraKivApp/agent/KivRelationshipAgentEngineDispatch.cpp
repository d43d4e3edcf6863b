// The route table, person resolution and the mapping of an executor's record to the outcome the
// agent loop hands back to the model.
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "Brevane/foundation/Line.hpp"
#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace {

using Engine = KivRelationshipAgentEngine;
using brevane::AgentCapability;
using brevane::text::Line;
using brevane::text::ModelWords;
using brevane::text::Ours;
using brevane::text::Outside;

// Lower-cased and composed, so equal names compare equal however they were typed. Plain ASCII,
// most names, skips ICU: the resolver runs over every relationship on the main thread.
std::string key(std::string_view text) {
    // The cast matters where char is signed: a byte of 0x80 or more would be negative there and
    // pass as ASCII.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char &c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    // Lower-casing comes first and composing last, so “É” typed as one character and “E” followed
    // by a combining accent end as the same key.
    return brevane::text::nfc(brevane::text::lower(text));
}

// refused() looks for these anywhere in a lower-cased status, so entries must be lower case. The
// match is byte by byte, hence the curly and the straight apostrophe as separate entries. A
// handler that refuses with wording not found here is not seen as refusing.
constexpr std::array<std::string_view, 17> kRefusalPhrases{"skipped",
                                                           "couldn’t",
                                                           "couldn't",
                                                           "held ",
                                                           "no such",
                                                           "no list named",
                                                           "no change",
                                                           "required evidence",
                                                           "stopped at",
                                                           "slots are full",
                                                           "manages its own membership",
                                                           "isn’t on",
                                                           "isn't on",
                                                           "wasn’t on",
                                                           "wasn't on",
                                                           "unavailable",
                                                           "invalid"};

// verifiedWrite() compares these with the start of a lower-cased status; the closing space makes a
// whole word match. A new writing tool must open its success status with one of them, or contain “
// is already ”, or runtimeOutcome() reports the finished change as failed.
constexpr std::array<std::string_view, 12> kSuccessPrefixes{
    "prepared ", "added ",     "removed ",   "created ", "remembered ", "saved ",
    "updated ",  "scheduled ", "cancelled ", "turned ",  "already ",    "is already "};

// Case-sensitive substring search: the caller passes a line that is already lower-cased, and
// lower-case words.
bool containsAny(std::string_view line, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [line](std::string_view w) { return line.find(w) != std::string_view::npos; });
}

// A fact about the user, a standing task and the morning brief reach every later run; list
// changes show receipts and stay as they are.
bool changesWhatLaterRunsBelieve(Engine::Route route, const Engine::ToolCall &call) {
    // For remember the route alone does not settle it: a missing person, “me” or “the user” gives
    // true, while a note about a named contact gives false and goes on to rememberFact().
    switch (route) {
    case Engine::Route::scheduleTask:
    case Engine::Route::cancelScheduledTask:
    case Engine::Route::setMorningBrief:
        return true;
    case Engine::Route::remember:
        return Engine::remembersAboutTheUser(call);
    default:
        return false;
    }
}

} // namespace

// Null for both NotFound and Ambiguous, so a caller that must tell them apart looks at the value
// itself. The pointer leads into this resolution and must not outlive it.
const Engine::Relationship *Engine::PersonResolution::found() const {
    const auto *f = std::get_if<Found>(&value);
    return f ? &f->relationship : nullptr;
}

// Turns a tool name into a route by exact, case-sensitive match. Four names cover several routes
// and are split by an argument of the call; the others come from the table below. A name that
// matches nothing ends as Route::unknown, which execute() answers with unknownLookup().
Engine::Route Engine::route(std::string_view name, const ToolCall &call) {
    // An absent field equals no word, so a call that leaves the argument out takes the last return
    // of its block.
    const auto is = [](const std::optional<std::string> &field, std::string_view word) {
        return field && *field == word;
    };
    if (name == "list_workspace") {
        if (is(call.entity, "lists")) return Route::listMemberships;
        if (is(call.entity, "documents")) return Route::listDocuments;
        if (is(call.entity, "scheduled_tasks")) return Route::listScheduledTasks;
        // A missing or unrecognised entity lists open work instead of failing the call.
        return Route::openWork;
    }
    if (name == "manage_list") {
        if (is(call.operation, "add")) return Route::addToList;
        if (is(call.operation, "remove")) return Route::removeFromList;
        // Whatever is neither “add” nor “remove”, a missing operation included, is taken as
        // creating a list, which execute() holds back when the run has no user words.
        return Route::createSmartList;
    }
    // Just the exact word “cancel” cancels; a call without an operation schedules.
    if (name == "manage_scheduled_task")
        return is(call.operation, "cancel") ? Route::cancelScheduledTask : Route::scheduleTask;
    // A document id turns a save into a rewrite, and with it into a change that needs the user's
    // own words in execute(). An id of blanks counts as given here; updateDocument() trims it,
    // finds no document and changes nothing.
    if (name == "save_document")
        return call.documentID && !call.documentID->empty() ? Route::updateDocument : Route::saveDocument;
    // The size must follow the rows: a 23rd row without raising 22 does not compile, and too few
    // rows leave entries with an empty name that an empty tool name would match. Several routes
    // are also reachable through the split names above, while listMemberships is reached through
    // list_workspace alone.
    static const std::array<std::pair<std::string_view, Route>, 22> kPlain{{
        {"relationship_map", Route::relationshipMap},
        {"find_contacts", Route::findContacts},
        {"semantic_contact_discovery", Route::semanticContactDiscovery},
        {"contact_brief", Route::contactBrief},
        {"search_messages", Route::searchMessages},
        {"open_work", Route::openWork},
        {"events", Route::calendarEvents},
        {"free_slots", Route::calendarFreeSlots},
        {"prepare_draft", Route::prepareDraft},
        {"prepare_reminder", Route::prepareReminder},
        {"add_task", Route::addTask},
        {"create_smart_list", Route::createSmartList},
        {"remember", Route::remember},
        {"list_documents", Route::listDocuments},
        {"update_document", Route::updateDocument},
        {"create_reminder", Route::createReminder},
        {"set_morning_brief", Route::setMorningBrief},
        {"add_to_list", Route::addToList},
        {"remove_from_list", Route::removeFromList},
        {"schedule_task", Route::scheduleTask},
        {"list_scheduled_tasks", Route::listScheduledTasks},
        {"cancel_scheduled_task", Route::cancelScheduledTask},
    }};
    for (const auto &[tool, target] : kPlain)
        if (tool == name) return target;
    return Route::unknown;
}

Engine::ToolExecution Engine::malformedLookup() {
    return ToolExecution::of(Line::compose("Skipped a malformed lookup"),
                             Line::compose("The tool input was malformed."));
}

Engine::ToolExecution Engine::unknownLookup(const std::string &toolName) {
    return ToolExecution::of(Line::compose("Skipped an unknown lookup"),
                             Line::compose("Unknown tool: {}", {ModelWords{toolName}}));
}

// The status is worded for the classifier: “held ” makes refused() true, and “confirmation” makes
// runtimeOutcome() report blocked instead of failed.
Engine::ToolExecution Engine::heldWithoutUserWords() {
    return ToolExecution::of(Line::compose("Held this change for confirmation"),
                             Line::compose("This run did not start from the user's own words, so nothing was "
                                           "changed. Tell the user what you would do."));
}

// The steps run in a fixed order: read the call, pick the route, hold changes that lack user
// words, turn lasting changes into a confirmation when outside text was read, then run the
// handler. Since the hold comes first, a run without user words does not get as far as preparing a
// confirmation for those routes.
Engine::ToolExecution Engine::execute(const brevane::Agent::ToolUse &use, KivAppState &state,
                                      const std::string &userQuery,
                                      const std::set<std::string> &groundedHandles, bool allowAction,
                                      bool outsideText) const {
    const auto call = brevane::KivRelationshipIntelligence::call(use);
    if (!call) return malformedLookup();
    const Route target = route(use.name, *call);
    // Changes that act at once need the user's own words; reviewable proposals and a new
    // document (which changes nothing the user had) do not.
    switch (target) {
    case Route::addToList:
    case Route::removeFromList:
    case Route::createSmartList:
    case Route::cancelScheduledTask:
    case Route::scheduleTask:
    case Route::addTask:
    case Route::remember:
    case Route::updateDocument:
    case Route::createReminder:
    case Route::setMorningBrief:
        // Trimmed first, so a query of nothing but blanks counts as no words.
        if (brevane::text::trim(userQuery).empty()) return heldWithoutUserWords();
        break;
    // Routes not listed above pass without the check. A new route that changes something at once
    // has to be added to the list by hand.
    default:
        break;
    }
    // The words asking for it may be someone else's: the user decides.
    if (outsideText && changesWhatLaterRunsBelieve(target, *call))
        return prepareConfirmation(target, *call, state, allowAction);
    // Reached by lookups, proposals and new documents, and by changes that passed both checks
    // above. Calling a handler from elsewhere would skip those checks.
    switch (target) {
    case Route::relationshipMap:
        return ToolExecution::of(Line::compose("Mapped your professional network"), relationshipMap(state));
    case Route::findContacts:
        return findContacts(*call, state);
    case Route::semanticContactDiscovery:
        return semanticContactDiscovery(*call, state);
    case Route::contactBrief:
        return contactBrief(*call, state);
    case Route::searchMessages:
        return searchMessages(*call, state);
    case Route::listMemberships:
        return listMemberships(*call, state);
    case Route::createSmartList:
        return createSmartList(*call, state, userQuery, outsideText);
    case Route::addToList:
        // Adding and removing share one method; the last argument is true to add and false to
        // remove.
        return modifyListMembership(*call, state, true);
    case Route::removeFromList:
        return modifyListMembership(*call, state, false);
    case Route::openWork:
        return openWork(*call, state);
    case Route::prepareDraft:
        return prepareAction(*call, AgentAction::Kind::draft, state, groundedHandles, allowAction);
    case Route::prepareReminder:
        return prepareAction(*call, AgentAction::Kind::reminder, state, groundedHandles, allowAction);
    case Route::addTask:
        return addTask(*call, state, userQuery);
    case Route::createReminder:
        return createReminder(*call, state, userQuery);
    case Route::listScheduledTasks:
        return listScheduledTasks(state);
    case Route::scheduleTask:
        return scheduleTask(*call, state);
    case Route::cancelScheduledTask:
        return cancelScheduledTask(*call, state);
    case Route::setMorningBrief:
        return setMorningBrief(*call, state);
    case Route::saveDocument:
        return saveDocument(*call, state);
    case Route::listDocuments:
        return listDocuments(state);
    case Route::updateDocument:
        return updateDocument(*call, state);
    case Route::remember:
        return rememberFact(*call, state);
    case Route::calendarEvents:
        return calendarEvents(*call, state);
    case Route::calendarFreeSlots:
        return calendarFreeSlots(*call);
    // Takes Route::unknown, but also a new route that was given no case here: its tool would be
    // answered as unknown although route() knows it.
    default:
        return unknownLookup(use.name);
    }
}

// Looks for one exact name first and falls back to names that contain the query or are contained
// in it. With contacts “Ana” and “Anabel”, “ana” finds Ana at once; “ana silva from work” reaches
// “Ana Silva” through the second pass.
Engine::PersonResolution Engine::resolvePerson(const std::optional<std::string> &name,
                                               const KivAppState &state) {
    if (!name) return {PersonResolution::NotFound{}};
    const std::string query = key(brevane::text::trim(*name));
    // An empty query is contained in every name, so without this return it would match all
    // contacts.
    if (query.empty()) return {PersonResolution::NotFound{}};
    const auto all = state.allRelationships();
    // Keys are built once and used by both passes; names[i] belongs to all[i], so the two must
    // keep the same order and length.
    std::vector<std::string> names;
    names.reserve(all.size());
    for (const auto &r : all)
        names.push_back(key(r.name));

    const Relationship *exact = nullptr;
    int exactCount = 0;
    // The count rises on each match, but the pointer is set on the first one only.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (names[i] == query && exactCount++ == 0) exact = &all[i];
    // Two or more equal names are not settled here. They match again in the pass below, so two
    // contacts “Ana” and one “Anabel” give three candidates and an ambiguous result.
    if (exactCount == 1) return {PersonResolution::Found{*exact}};

    std::vector<Relationship> candidates;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // An empty name is contained in every query; it names nobody.
        if (names[i].empty()) continue;
        if (names[i].find(query) != std::string::npos || query.find(names[i]) != std::string::npos)
            candidates.push_back(all[i]);
    }
    if (candidates.empty()) return {PersonResolution::NotFound{}};
    // A single partial match is accepted as the person: “silva” finds “Ana Silva” when no other
    // name contains it or is contained in it.
    if (candidates.size() == 1) return {PersonResolution::Found{std::move(candidates.front())}};
    return {PersonResolution::Ambiguous{std::move(candidates)}};
}

Line Engine::personResolutionMessage(const PersonResolution &resolution) {
    if (const auto *found = resolution.found()) return Line::compose("Resolved {}.", {Outside{found->name}});
    if (const auto *ambiguous = std::get_if<PersonResolution::Ambiguous>(&resolution.value)) {
        std::vector<Line> names;
        // Lists eight names at most; of twelve candidates the last four are left out of the
        // message.
        for (std::size_t i = 0; i < ambiguous->candidates.size() && i < 8; ++i)
            names.push_back(Line::outside(ambiguous->candidates[i].name));
        return Line::compose("The contact name is ambiguous. Use one exact name: {}.",
                             {Line::join(names, ", ")});
    }
    return Line::compose(
        "No matching contact was found. Use relationship_map or find_contacts to get the exact name.");
}

// Keyed by the tool's name, not by its route, so manage_list has one capability whether it adds,
// removes or creates. No value means a lookup to runtimeOutcome(): a writing tool missing from
// this table would be reported as a success without a receipt or a check of its status.
std::optional<AgentCapability> Engine::writeCapability(std::string_view toolName) {
    static const std::array<std::pair<std::string_view, AgentCapability>, 15> kWrites{{
        {"manage_list", AgentCapability::manageLists},
        {"create_smart_list", AgentCapability::manageLists},
        {"add_to_list", AgentCapability::manageLists},
        {"remove_from_list", AgentCapability::manageLists},
        {"add_task", AgentCapability::manageTasks},
        {"prepare_draft", AgentCapability::manageTasks},
        {"prepare_reminder", AgentCapability::manageTasks},
        {"create_reminder", AgentCapability::manageTasks},
        {"save_document", AgentCapability::manageDocuments},
        {"update_document", AgentCapability::manageDocuments},
        {"remember", AgentCapability::writeMemory},
        {"set_morning_brief", AgentCapability::scheduleWork},
        {"manage_scheduled_task", AgentCapability::scheduleWork},
        {"schedule_task", AgentCapability::scheduleWork},
        {"cancel_scheduled_task", AgentCapability::scheduleWork},
    }};
    for (const auto &[tool, capability] : kWrites)
        if (tool == toolName) return capability;
    return std::nullopt;
}

// Sorts an execution into one of four ends, in this order: refused, lookup, write without
// recognised success wording, and verified write with a receipt. The handlers return no success
// flag here; the wording of the status decides.
brevane::AgentToolOutcome Engine::runtimeOutcome(const brevane::Agent::ToolUse &use,
                                                 const ToolExecution &execution,
                                                 const brevane::AgentToolExecutionContext &context) {
    const std::string line = brevane::text::lower(execution.classifiedStatus());
    auto outcome = [&]() -> brevane::AgentToolOutcome {
        if (refused(execution)) {
            // These words count only once refused() is true. They mark a refusal the user can
            // settle, such as an ambiguous name, as blocked; other refusals are failed.
            const bool held = containsAny(line, {"ambiguous", "confirmation", "unclear"});
            return {held ? brevane::AgentToolStatus::blocked : brevane::AgentToolStatus::failed,
                    execution.content,
                    {},
                    std::nullopt,
                    false};
        }
        // The evidence id joins run, tool call and handle, so the same contact found by two calls
        // of one run gives two separate entries.
        std::vector<brevane::AgentEvidence> evidence;
        for (const auto &handle : execution.evidenceHandles)
            // A handle is the other side's address, shown in the model's evidence lines as the id.
            evidence.push_back(
                {Line::compose("tool:{}:{}:{}", {Ours{context.runID}, ModelWords{use.id}, Outside{handle}})
                     .text(),
                 use.name, execution.status, std::nullopt});
        const auto capability = writeCapability(use.name);
        if (!capability) return brevane::AgentToolOutcome::success(execution.content, std::move(evidence));
        // Refusals have already returned above, so what fails here is a status without any known
        // success wording. The handler's content is kept and the missing receipt is said after it.
        if (!verifiedWrite(execution))
            return brevane::AgentToolOutcome::failed(
                execution.content.text() + " The operation did not return a verified success receipt.",
                false);
        // The receipt is built on this path alone, after the check, and carries the idempotency
        // key of the context the call ran in.
        return brevane::AgentToolOutcome::success(
            execution.content, std::move(evidence),
            brevane::AgentActionReceipt{context.idempotencyKey, *capability, execution.status, std::nullopt});
    }();
    // The mark travels with what the model reads, refusals included (an ambiguous name's list).
    outcome.outsideText = execution.carriesOutsideText();
    return outcome;
}

bool Engine::refused(const ToolExecution &execution) {
    const std::string line = brevane::text::lower(execution.classifiedStatus());
    return std::any_of(kRefusalPhrases.begin(), kRefusalPhrases.end(),
                       [&line](std::string_view p) { return line.find(p) != std::string::npos; });
}

// The refusal test goes first and wins: “Added two, skipped one” starts with a success prefix but
// contains “skipped”, so it is no verified write.
bool Engine::verifiedWrite(const ToolExecution &execution) {
    if (refused(execution)) return false;
    const std::string line = brevane::text::lower(execution.classifiedStatus());
    // The phrase inside the line covers a status that opens with a name, such as “Ana is already
    // on the list”, which no prefix could match.
    return line.find(" is already ") != std::string::npos ||
           std::any_of(kSuccessPrefixes.begin(), kSuccessPrefixes.end(),
                       [&line](std::string_view p) { return brevane::text::startsWith(line, p); });
}
