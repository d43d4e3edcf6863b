/*
 * Holds the texts and JSON schemas that tell the relationship agent's model about its tools, and
 * decides which tools a run is offered. Two constant tables are turned into tool definitions once,
 * on first use, and shared from then on. For a run, tools(bool) copies the catalogue without the
 * retired names, adds the calendar tools when a calendar is connected, and ends with web search.
 * agentRuntimeTools() pairs that selection with the effect toolEffect() finds by name. The tool
 * name is the one link between these tables, so a new or renamed tool has to be changed in all of
 * them together.
 */
#include "Brevane/intelligence/KivRelationshipIntelligenceCatalogue.hpp"

#include <array>
#include <set>
#include <string>

namespace brevane::KivRelationshipIntelligence {
namespace {

// One row of a tool table. The table sizes are written out by hand: a row too many does not
// compile, but a row too few leaves a last entry of null pointers that definitions() would pass
// on. Adding or removing a tool therefore means changing the number in the array type as well.
struct Entry {
    // The key for everything else: retiredNames() filters by it and toolEffect() finds the effect
    // by it, both by exact, case-sensitive comparison. Prompt texts use it too; the morning-brief
    // offer of the phone channel tells the model to call set_morning_brief by name. Some
    // descriptions also point to another tool, as save_document does to list_workspace, so a
    // rename has to follow those mentions.
    const char *name;
    // Carries the rules a schema cannot express, such as acting only on an explicit request or
    // carrying over text that should stay when a body is replaced. Where it states a number, the
    // number has to agree with the schema beside it: query_corpus says results are capped at 50,
    // and its limit has a maximum of 50.
    const char *description;
    // A JSON object as text. Line breaks and indentation inside the raw string are part of it but
    // mean nothing in JSON, and the json delimiter lets a description hold a parenthesis followed
    // by a quote. Only fields needed by every operation are listed as required: manage_list
    // requires operation and name, so a create call without people, or an add call without person,
    // still fits the schema. An executor therefore has to check the fields that belong to its
    // operation.
    const char *schema; // member order as the model is shown it
};

// Catalogue order. Descriptions and schemas are what the model is told; executors rely on
// every name, type, enumeration and bound written here.
const std::array<Entry, 25> kCatalogue{{
    {"query_corpus",
     "Query the private relationship corpus with one composable, read-only operation. Use entity=people to "
     "resolve names to stable person ids. Use entity=messages to combine full-text terms, person ids, "
     "inclusive dates, direction, match mode, and sort. Results are capped at 50; follow next_cursor until "
     "null when the request requires complete coverage. Returned message evidence ids can be cited in "
     "finish.",
     R"json({"type":"object","properties":{
        "entity":{"type":"string","enum":["people","messages"]},
        "text":{"type":"string","description":"Search words separated by spaces or commas. Terms are literal and safely escaped."},
        "person_ids":{"type":"array","items":{"type":"string"},"maxItems":100,"description":"Stable ids returned by an entity=people query."},
        "after":{"type":"string","description":"Inclusive ISO 8601 timestamp or YYYY-MM-DD."},
        "before":{"type":"string","description":"Inclusive ISO 8601 timestamp or YYYY-MM-DD."},
        "direction":{"type":"string","enum":["incoming","outgoing","either"]},
        "match":{"type":"string","enum":["all","any"]},
        "sort":{"type":"string","enum":["newest","oldest"]},
        "limit":{"type":"integer","minimum":1,"maximum":50},
        "cursor":{"type":"string","description":"Opaque next_cursor from the preceding page."}},"required":["entity"],"additionalProperties":false})json"},
    {"list_workspace",
     "List the user's local workspace objects: relationship types and saved lists with their members, "
     "outstanding work (requests, replies, promises, tasks, reminders), saved documents, or standing "
     "scheduled tasks. Read this when an exact name or id is not already present in the current relationship "
     "map or a prior tool result. Do not spend a round listing before a direct list add/remove when the user "
     "and current map already identify the target.",
     R"json({"type":"object","properties":{
        "entity":{"type":"string","enum":["lists","work","documents","scheduled_tasks"]},
        "name":{"type":"string","description":"Optional exact list or relationship type name, for entity=lists; omit to see them all"},
        "person":{"type":"string","description":"Optional contact name, for entity=work"},
        "kind":{"type":"string","enum":["request","reply","promise","task","reminder","any"],"description":"Work kind, for entity=work"},
        "limit":{"type":"integer","minimum":1,"maximum":80}},"required":["entity"],"additionalProperties":false})json"},
    {"manage_list",
     "Create a list, or put someone on and take someone off an existing one. Use operation=create only when "
     "the user explicitly asks to create, make, or save a list, and supply the exact evidence-checked "
     "members. Use operation=add or remove when the user names a person and a list ('add Corvel to the "
     "clients list').",
     R"json({"type":"object","properties":{
        "operation":{"type":"string","enum":["create","add","remove"]},
        "name":{"type":"string","description":"Exact list name"},
        "person":{"type":"string","description":"Exact contact name, for add and remove"},
        "definition":{"type":"string","description":"Natural-language membership rule you evaluated, for create"},
        "people":{"type":"array","items":{"type":"string"},"maxItems":200,"description":"Exact contact names, for create"}},"required":["operation","name"],"additionalProperties":false})json"},
    {"manage_scheduled_task",
     "Give your future self a standing task, or cancel one. Use operation=create only when the user "
     "explicitly asks for ongoing or future work — a recurring review, or a conditional check-in. Use "
     "operation=cancel with an id from list_workspace when the user asks to stop one.",
     R"json({"type":"object","properties":{
        "operation":{"type":"string","enum":["create","cancel"]},
        "title":{"type":"string","description":"Short label the user would recognize, for create"},
        "instruction":{"type":"string","description":"Complete instruction to your future self, including the condition and the deliverable, for create"},
        "cadence":{"type":"string","description":"How often it should run, for create"},
        "everyDays":{"type":"integer","minimum":1,"maximum":365},
        "startAt":{"type":"string","description":"ISO 8601 timestamp for the first run, for create"},
        "taskID":{"type":"string","description":"The id to cancel, from list_workspace entity=scheduled_tasks"}},"required":["operation"],"additionalProperties":false})json"},
    {"relationship_map",
     "Read the current relationship types, their members, unsorted contacts, activity, and open-work counts. "
     "Use this first for network-wide strategy questions.",
     R"json({"type":"object","properties":{},"required":[]})json"},
    {"find_contacts",
     "Build a contact set from structured CRM filters. Combine relationship type, recency, quiet time, and "
     "open-work status. Use this for lists and prioritization.",
     R"json({"type":"object","properties":{
        "group":{"type":"string","description":"Relationship type name, such as Talent & Clients"},
        "activeWithinDays":{"type":"integer","minimum":1,"maximum":3650},
        "quietForDays":{"type":"integer","minimum":1,"maximum":3650},
        "hasOpenWork":{"type":"boolean"},
        "limit":{"type":"integer","minimum":1,"maximum":100}},"required":[]})json"},
    {"semantic_contact_discovery",
     "Read broad, longitudinal message evidence across a page of contacts so you can judge any semantic "
     "relationship criterion—not merely keyword occurrences. Use for affiliations, roles, expertise, warm "
     "paths, fit, influence, affinity, or any 'who do I know who…' question. Inspect every page needed for "
     "an exhaustive answer, identify what evidence would prove or disprove the user's criterion, then verify "
     "finalists with contact_brief. A matching word is evidence, never automatic membership.",
     R"json({"type":"object","properties":{
        "question":{"type":"string","description":"The complete semantic membership question to evaluate"},
        "cursor":{"type":"integer","minimum":0,"description":"Zero-based contact offset. Start at 0 and continue with NEXT CURSOR until COMPLETE."},
        "limit":{"type":"integer","minimum":5,"maximum":50,"description":"Contacts to inspect in this page. Default 30."},
        "messagesPerContact":{"type":"integer","minimum":12,"maximum":80,"description":"Longitudinal evidence samples per contact. Default 32; raise when distinctions are subtle."}},"required":["question"]})json"},
    {"contact_brief",
     "Read one exact person's relationship type, activity, open work, and raw conversation evidence. Use "
     "whenever the answer depends on the substance or trajectory of a specific relationship. For a "
     "longitudinal analysis, use date bounds and a larger window rather than guessing from only recent "
     "messages.",
     R"json({"type":"object","properties":{
        "person":{"type":"string","description":"Exact contact name from relationship_map or find_contacts"},
        "start":{"type":"string","description":"Optional YYYY-MM-DD, inclusive"},
        "end":{"type":"string","description":"Optional YYYY-MM-DD, inclusive"},
        "limit":{"type":"integer","minimum":4,"maximum":1000,"description":"Messages to read. Default 160; use up to 1000 only when the question needs deep longitudinal evidence."}},"required":["person"]})json"},
    {"search_messages",
     "Search actual messages for any of the pipe-separated terms. Search across the network or restrict to "
     "one person and date range. Expand concepts into several likely phrasings.",
     R"json({"type":"object","properties":{
        "terms":{"type":"string","description":"Pipe-separated terms or phrases"},
        "person":{"type":"string","description":"Optional exact contact name"},
        "from":{"type":"string","enum":["me","them","any"]},
        "start":{"type":"string","description":"YYYY-MM-DD, inclusive"},
        "end":{"type":"string","description":"YYYY-MM-DD, inclusive"},
        "limit":{"type":"integer","minimum":1,"maximum":400}},"required":["terms"]})json"},
    {"open_work",
     "Read outstanding requests, replies, promises, general tasks, and reminders. Optionally restrict by "
     "person or work kind.",
     R"json({"type":"object","properties":{
        "person":{"type":"string","description":"Optional contact name"},
        "kind":{"type":"string","enum":["request","reply","promise","task","reminder","any"]},
        "limit":{"type":"integer","minimum":1,"maximum":80}},"required":[]})json"},
    {"prepare_draft",
     "Prepare one user-reviewed draft action for a specific contact and specific communication goal. Use "
     "only after reading enough evidence to know the person and useful next move. This never sends or opens "
     "Messages.",
     R"json({"type":"object","properties":{
        "person":{"type":"string","description":"Exact contact name"},
        "goal":{"type":"string","description":"Specific outcome the message should accomplish, grounded in evidence or the user's request"}},"required":["person","goal"]})json"},
    {"prepare_reminder",
     "Prepare one user-reviewed reminder action for a specific contact and specific follow-up. Use only when "
     "the user asks to remember something or the evidence supports a concrete next step. Do not invent a due "
     "date. This never creates the reminder until the user reviews it.",
     R"json({"type":"object","properties":{
        "person":{"type":"string","description":"Exact contact name"},
        "title":{"type":"string","description":"Concrete reminder text grounded in evidence or the user's request"}},"required":["person","title"]})json"},
    {"add_task",
     "Add an ordinary task to the user's durable to-do list immediately. Use whenever the user says to add "
     "or put something on their list, task list, or to-do list. The task text is the only required field: "
     "person and dueAt are optional context, so omit either one when the user did not provide it and never "
     "ask for it merely to add the task. This is not a contact reminder, smart contact list, or recurring "
     "agent job.",
     R"json({"type":"object","properties":{
        "task":{"type":"string","description":"The concrete thing the user needs to do"},
        "person":{"type":"string","description":"Optional person the task concerns. Omit when none was provided."},
        "dueAt":{"type":"string","description":"Optional ISO 8601 due timestamp with timezone. Omit when no time was provided."}},"required":["task"]})json"},
    {"create_smart_list",
     "Create a durable Lumora Kiv smart list from exact, evidence-checked contacts. Use only when the user "
     "explicitly asks to create, make, or save a list. The people array must be the reasoned conclusion of "
     "the user's membership rule, not a set of keyword hits or merely adjacent contacts.",
     R"json({"type":"object","properties":{
        "name":{"type":"string","description":"Short useful list name"},
        "definition":{"type":"string","description":"Natural-language membership rule the Agent evaluated"},
        "people":{"type":"array","items":{"type":"string"},"maxItems":100,"description":"Exact contact names verified with evidence"}},"required":["name","definition","people"]})json"},
    {"add_to_list",
     "Put a person on a list by name, when the user asks for exactly that ('add Corvel to the clients "
     "list'). Works for curated relationship lists (exclusive — the person moves there) and saved lists with "
     "explicit members. Use the exact person and list names.",
     R"json({"type":"object","properties":{
        "person":{"type":"string","description":"Exact contact name"},
        "name":{"type":"string","description":"Exact list name"}},"required":["person","name"]})json"},
    {"remove_from_list",
     "Take a person off a list by name, when the user asks for exactly that ('remove Corvel from the clients "
     "list').",
     R"json({"type":"object","properties":{
        "person":{"type":"string","description":"Exact contact name"},
        "name":{"type":"string","description":"Exact list name"}},"required":["person","name"]})json"},
    {"remember",
     "Save one durable, evidence-grounded fact to agent memory — about a specific contact, or about the user "
     "when person is omitted. Memory is plain text the user can read, edit, and delete at any time. Use it "
     "sparingly for facts that will matter in future sessions: preferences, standing constraints, key "
     "relationship context. Never store speculation, transient states, or anything the user asked to keep "
     "out.",
     R"json({"type":"object","properties":{
        "person":{"type":"string","description":"Exact contact name. Omit to save a fact about the user."},
        "note":{"type":"string","description":"One concrete fact, stated plainly"}},"required":["note"]})json"},
    {"save_document",
     "Store a finished deliverable (an intro, a memo, a summary, a brief) as a document, or replace an "
     "existing one by passing its documentID from list_workspace. The body is always the complete "
     "deliverable in Markdown, never a placeholder or a description of it — on a replacement it overwrites "
     "the whole body, so carry over everything that should stay.",
     R"json({"type":"object","properties":{
        "title":{"type":"string","description":"Concrete deliverable name, at most 80 characters. Required when creating; on a replacement, omit it to keep the existing title."},
        "body":{"type":"string","description":"The complete deliverable, clean Markdown"},
        "person":{"type":"string","description":"Exact contact name the work is for or about, when there is one"},
        "documentID":{"type":"string","description":"Only when replacing an existing document; omit to create a new one"}},"required":["body"]})json"},
    {"list_documents",
     "List the documents in the user's workspace: id, title, person, and when each was last touched. Call "
     "this before update_document when you don't already know the exact document id.",
     R"json({"type":"object","properties":{}})json"},
    {"update_document",
     "Rewrite an existing document. The body you supply replaces the document's entire body, so carry over "
     "everything that should stay. Get the id from list_documents first unless it was given to you. Use when "
     "the user asks to change, tighten, extend, or rework a draft.",
     R"json({"type":"object","properties":{
        "documentID":{"type":"string","description":"The document id from list_documents"},
        "title":{"type":"string","description":"New title, only when it should change"},
        "body":{"type":"string","description":"The complete replacement body, clean Markdown"}},"required":["documentID"]})json"},
    {"create_reminder",
     "Create a local Lumora Kiv reminder immediately when—and only when—the user explicitly asks to be "
     "reminded. Resolve the exact person, preserve the requested task, and convert the requested time to a "
     "concrete ISO 8601 timestamp. If the person or timing is ambiguous, ask instead of calling this tool.",
     R"json({"type":"object","properties":{
        "person":{"type":"string","description":"Exact contact name"},
        "title":{"type":"string","description":"Concrete reminder text"},
        "dueAt":{"type":"string","description":"ISO 8601 timestamp with timezone, for example 2026-08-06T09:00:00-04:00"}},"required":["person","title","dueAt"]})json"},
    {"set_morning_brief",
     "Turn the texted weekday morning brief on or off, or change its delivery time, when the user asks for "
     "it, accepts or declines an offer of it, or wants it retimed. Honor the exact time they name; default "
     "08:00 local when they name none. Include weekends only when they explicitly ask. Confirm in one short "
     "line what will happen and when.",
     R"json({"type":"object","properties":{
        "enabled":{"type":"boolean","description":"true to deliver the brief, false to stop it"},
        "hour":{"type":"string","description":"Local delivery time as 24-hour HH:MM, for example 06:30. Omit to keep the current time."},
        "includeWeekends":{"type":"boolean","description":"Only true when the user explicitly wants weekend briefs"}},"required":["enabled"]})json"},
    {"schedule_task",
     "Give your future self a standing task, only when the user explicitly asks for ongoing or future work — "
     "a recurring review, a conditional check-in ('if I haven't reached out to X in a month, tell me'), a "
     "one-time future look. Write the instruction for your future self: name exact people or lists, restate "
     "the user's condition and threshold, and say what a useful alert looks like. At fire time you will run "
     "it with full tools and either produce a short text for the user or stay silent — unimportant findings "
     "must never interrupt.",
     R"json({"type":"object","properties":{
        "title":{"type":"string","description":"Short label the user would recognize, for example 'Monthly opportunities review'"},
        "instruction":{"type":"string","description":"Complete instruction to your future self, including the condition and what to report"},
        "cadence":{"type":"string","enum":["once","daily","weekly","monthly","every_n_days"],"description":"How often to run. Conditional watches usually check daily; reviews weekly or monthly"},
        "everyDays":{"type":"integer","description":"Only with cadence every_n_days"},
        "startAt":{"type":"string","description":"Optional ISO 8601 first run; required for cadence once"}},"required":["title","instruction","cadence"]})json"},
    {"list_scheduled_tasks",
     "List the standing tasks currently scheduled, with their ids, cadence, and next run. Use before "
     "cancelling, or when the user asks what is scheduled.",
     R"json({"type":"object","properties":{}})json"},
    {"cancel_scheduled_task",
     "Cancel a standing task by its id (from list_scheduled_tasks) when the user asks to stop it.",
     R"json({"type":"object","properties":{
        "taskID":{"type":"string","description":"The task id to cancel"}},"required":["taskID"]})json"},
}};

// Kept apart from the main catalogue because these tools are offered or withheld as a pair,
// depending on the calendar connection. They do not pass through the retired-name filter, so
// listing one of them there would have no effect. The free_slots description states its window
// (9:00 to 18:00, at least 45 minutes) as fact and forbids offering other times, so the code that
// computes the slots must keep to the same limits.
const std::array<Entry, 2> kCalendar{{
    {"events",
     "Read real events from the user's connected calendars — upcoming by default, or past with direction. "
     "Optionally restrict to events with one exact contact or a date range. Use for what's-coming-up "
     "questions and for when the user last actually met someone.",
     R"json({"type":"object","properties":{
        "person":{"type":"string","description":"Optional exact contact name; only events with this person"},
        "direction":{"type":"string","enum":["upcoming","past"],"description":"Default upcoming"},
        "start":{"type":"string","description":"YYYY-MM-DD, inclusive"},
        "end":{"type":"string","description":"YYYY-MM-DD, inclusive"},
        "limit":{"type":"integer","minimum":1,"maximum":60}},"required":[]})json"},
    {"free_slots",
     "The user's actual open time windows (9:00–18:00 local, 45 minutes or longer), computed from their "
     "connected calendars. Use before proposing meeting times; never offer a time this tool did not return.",
     R"json({"type":"object","properties":{
        "start":{"type":"string","description":"YYYY-MM-DD, inclusive. Default today"},
        "end":{"type":"string","description":"YYYY-MM-DD, inclusive. Default 10 days out"}},"required":[]})json"},
}};

// Kept in the catalogue for the dispatcher, never offered to the model.
const std::set<std::string, std::less<>> &retiredNames() {
    // Much of what these 14 do is covered by broader tools that are still offered. manage_list has
    // the create, add and remove operations, manage_scheduled_task creates and cancels,
    // list_workspace lists work, documents and scheduled tasks, and save_document replaces a
    // document when given its id. Limits are not always the same: create_smart_list takes up to
    // 100 people, manage_list up to 200. Removing a name from this set offers that tool to the
    // model again; a name that matches no catalogue entry changes nothing.
    static const std::set<std::string, std::less<>> names{
        "relationship_map",      "find_contacts",        "semantic_contact_discovery",
        "contact_brief",         "search_messages",      "open_work",
        "list_documents",        "list_scheduled_tasks", "create_smart_list",
        "add_to_list",           "remove_from_list",     "schedule_task",
        "cancel_scheduled_task", "update_document"};
    return names;
}

// N is deduced from the argument, so one function serves both the table of 25 and the table of 2.
// The definitions come out in table order, which is the order the model sees, and the reserve
// avoids regrowing the vector.
template <std::size_t N> std::vector<Agent::ToolDef> definitions(const std::array<Entry, N> &entries) {
    std::vector<Agent::ToolDef> defs;
    defs.reserve(N);
    for (const auto &entry : entries)
        defs.emplace_back(entry.name, entry.description, entry.schema);
    return defs;
}

} // namespace

// The full catalogue, retired tools included. It is not the list to offer: tools() holds 25
// definitions, while tools(false) holds 12, namely the 11 that are not retired and web search. The
// two overloads differ only by the argument, so dropping it by accident still compiles.
const std::vector<Agent::ToolDef> &tools() {
    // Initialized on the first call, once even if several threads arrive together. The table it
    // reads holds only pointers to literals and is ready before any code runs, so the order in
    // which files are initialized does not matter. The returned reference stays valid until the
    // program ends its static objects, and callers share it.
    static const std::vector<Agent::ToolDef> defs = definitions(kCatalogue);
    return defs;
}

// Returns both calendar tools whether or not a calendar is connected; the connection is only
// considered in tools(bool).
const std::vector<Agent::ToolDef> &calendarTools() {
    static const std::vector<Agent::ToolDef> defs = definitions(kCalendar);
    return defs;
}

// Differs from the table entries in form: the definition is a ready JSON object with a type and a
// use limit of 5, without a description or an input schema of ours. The name appears twice, as the
// first argument and inside the JSON. The two must stay equal, because toolEffect() looks up the
// name of the definition while the JSON carries its own copy.
Agent::ToolDef webSearchTool() {
    return Agent::ToolDef::raw("web_search",
                               R"({"type":"web_search_20260209","name":"web_search","max_uses":5})");
}

// Builds a new vector on every call, so a caller may change or move from the result without
// touching the shared tables. The result has 12 tools without a calendar and 14 with one. The
// order is fixed for a given argument: catalogue, calendar, web search.
std::vector<Agent::ToolDef> tools(bool calendarConnected) {
    std::vector<Agent::ToolDef> offered;
    // The call without an argument picks the other overload, the full catalogue, so this is not
    // recursion. Its elements are const and shared, which is why the ones that stay are copied and
    // not moved.
    for (const auto &def : tools())
        if (!retiredNames().contains(def.name)) offered.push_back(def);
    // Both calls return a reference to the same static vector, so begin and end belong together.
    // With a function that returned a vector by value they would come from two different objects,
    // and the insert would be undefined.
    if (calendarConnected) offered.insert(offered.end(), calendarTools().begin(), calendarTools().end());
    // Added whatever the calendar state, and never filtered by the retired names.
    offered.push_back(webSearchTool());
    return offered;
}

// The same selection in the same order as tools(bool), with an effect beside each definition. The
// effect is looked up from the name alone, so what a description says about a tool's consequences
// has no influence on it.
std::vector<AgentRuntimeTool> agentRuntimeTools(bool calendarConnected) {
    std::vector<AgentRuntimeTool> wrapped;
    // The loop runs over a temporary vector that lives until the loop ends. The non-const
    // reference allows its definitions to be moved out, and since they are copies the static
    // catalogue stays intact.
    for (auto &def : tools(calendarConnected)) {
        // Has to be read before the definition is moved. Members in a braced list are initialized
        // from left to right, so a lookup written inside the braces below would see the name after
        // the move, possibly empty, and get the fallback effect.
        AgentToolEffect effect = toolEffect(def.name);
        wrapped.push_back(AgentRuntimeTool{std::move(def), effect});
    }
    return wrapped;
}

// Maps a tool name to what running the tool may do and which capability it uses. Retired tools
// that change something have rows as well, so create_smart_list gets the same effect as
// manage_list although only the latter is offered. prepare_draft and prepare_reminder count as
// local changes, not as reads, even though their result waits for the user's review.
AgentToolEffect toolEffect(std::string_view name) {
    using C = AgentCapability;
    // Local to the function because nothing else uses the pairing. The names view literals, so the
    // static table can keep them without owning a copy.
    struct Row {
        std::string_view name;
        AgentToolEffect effect;
    };
    // No tool acts outside the machine: nothing is external, nothing sends or notifies.
    static const Row rows[] = {
        {"query_corpus", AgentToolEffect::read(C::readCorpus)},
        {"list_workspace", AgentToolEffect::read(C::readCorpus)},
        {"open_work", AgentToolEffect::read(C::readCorpus)},
        {"events", AgentToolEffect::read(C::readCorpus)},
        {"free_slots", AgentToolEffect::read(C::readCorpus)},
        {"list_documents", AgentToolEffect::read(C::readCorpus)},
        {"list_scheduled_tasks", AgentToolEffect::read(C::readCorpus)},
        {"web_search", AgentToolEffect::read(C::researchWeb)},
        {"manage_list", AgentToolEffect::localReversible(C::manageLists)},
        {"create_smart_list", AgentToolEffect::localReversible(C::manageLists)},
        {"add_to_list", AgentToolEffect::localReversible(C::manageLists)},
        {"remove_from_list", AgentToolEffect::localReversible(C::manageLists)},
        {"add_task", AgentToolEffect::localReversible(C::manageTasks)},
        {"prepare_draft", AgentToolEffect::localReversible(C::manageTasks)},
        {"prepare_reminder", AgentToolEffect::localReversible(C::manageTasks)},
        {"create_reminder", AgentToolEffect::localReversible(C::manageTasks)},
        {"save_document", AgentToolEffect::localReversible(C::manageDocuments)},
        {"update_document", AgentToolEffect::localReversible(C::manageDocuments)},
        {"remember", AgentToolEffect::localReversible(C::writeMemory)},
        {"set_morning_brief", AgentToolEffect::localReversible(C::scheduleWork)},
        {"manage_scheduled_task", AgentToolEffect::localReversible(C::scheduleWork)},
        {"schedule_task", AgentToolEffect::localReversible(C::scheduleWork)},
        {"cancel_scheduled_task", AgentToolEffect::localReversible(C::scheduleWork)},
    };
    // A linear search is enough for 23 rows. Names occur once, so the order of the rows only
    // groups them by capability and does not affect the result.
    for (const auto &row : rows)
        if (row.name == name) return row.effect;
    // Reached by names without a row. In the catalogue these are five retired reading tools:
    // relationship_map, find_contacts, semantic_contact_discovery, contact_brief and
    // search_messages. The tools offered to the model all have a row of their own. A new tool that
    // changes anything needs one too, since without it the tool would be labelled read-only here
    // and nothing would fail to compile.
    return AgentToolEffect::readOnlyEffect();
}

} // namespace brevane::KivRelationshipIntelligence
