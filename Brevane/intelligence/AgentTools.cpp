/*
 * Describes the tools a model can call to query message history, and decides which of them apply
 * when a conversation is limited to one person. The tool list is built once, each entry pairing a
 * name and description with a JSON schema serialised to text. The person-scoped list and the
 * permission check draw on the same set of names, so what is offered and what is accepted stay in
 * step. Nothing here runs a tool.
 */
#include "Brevane/intelligence/AgentTools.hpp"

#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/intelligence/IntelligencePrompts.hpp"

namespace brevane::AgentTools {
namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// One property of an input schema: "type", then "enum" or "minimum"/"maximum", then
// "description".
struct Property {
    const char *name;
    const char *type;
    const char *description;
    // Left empty, no "enum" key is written; the two bounds below are likewise left out when unset.
    std::vector<std::string> enumValues = {};
    std::optional<int> minimum = std::nullopt;
    std::optional<int> maximum = std::nullopt;
};

const Property kTerms{"terms", "string", "|-separated search terms"};
const Property kPerson{"person", "string", "Contact first name; restricts to that one thread"};
const Property kGroup{
    "group", "string",
    "Group chat name (or a member's name for unnamed groups); reads that group instead of 1:1 threads"};
const Property kFrom{"from", "string", "Whose messages", {"me", "them", "any"}};
const Property kStart{"start", "string", "YYYY-MM-DD, inclusive"};
const Property kEnd{"end", "string", "YYYY-MM-DD, inclusive"};
// The empty braces fill enumValues, so that 1 and 60 land in minimum and maximum.
const Property kLimit{"limit", "integer", "Max results", {}, 1, 60};
const Property kAround{"around", "string", "YYYY-MM-DD center of the window"};
const Property kPerson2{"person2", "string", "Second contact first name"};
// Shares the key "group" with kGroup, so one tool can't list both: in schema() the later would
// overwrite the earlier.
const Property kGroupStats{"group", "string", "Group name (or member names for unnamed groups)"};

// Ordered JSON keeps insertion order, so properties reach the model in the order listed. kLimit
// becomes "limit":{"type":"integer","minimum":1,"maximum":60,"description":"Max results"}. Names
// in required are not checked against properties, so the caller must keep them matching.
std::string schema(const std::vector<Property> &properties, const std::vector<std::string> &required) {
    Ordered props = Ordered::object();
    for (const auto &p : properties) {
        Ordered prop = Ordered::object();
        prop["type"] = p.type;
        if (!p.enumValues.empty()) prop["enum"] = p.enumValues;
        if (p.minimum) prop["minimum"] = *p.minimum;
        if (p.maximum) prop["maximum"] = *p.maximum;
        prop["description"] = p.description;
        props[p.name] = std::move(prop);
    }
    // Starting from object() rather than a default value matters for props too: a tool without
    // properties, such as overview, gets {} and not null.
    Ordered object = Ordered::object();
    object["type"] = "object";
    object["properties"] = std::move(props);
    // An empty list is written as [], which is how sample marks all its fields optional.
    object["required"] = required;
    return object.dump();
}

std::vector<Agent::ToolDef> buildDefs() {
    std::vector<Agent::ToolDef> list;
    auto add = [&list](const char *name, const char *description, const std::vector<Property> &properties,
                       const std::vector<std::string> &required) {
        list.emplace_back(name, description, schema(properties, required));
    };
    add("search",
        "Find messages containing any of the |-separated terms. Cast a wide net: include synonyms and casual "
        "phrasings (e.g. dinner|drinks|grab food|hang). Optionally restrict by person, sender, date range — "
        "or "
        "set group to search inside a group chat.",
        {kTerms, kPerson, kGroup, kFrom, kStart, kEnd, kLimit}, {"terms"});
    add("count",
        "Count messages matching |-separated terms, grouped by month. Use for how-often questions instead of "
        "eyeballing search results.",
        {kTerms, kPerson, kFrom, kStart, kEnd}, {"terms"});
    add("sample",
        "Recent messages verbatim, as style/voice examples — or, with group set, how a group chat actually "
        "reads "
        "right now.",
        {kPerson, kGroup, kFrom, kLimit}, {});
    add("timeline",
        "Month-by-month history with one person: message volume and share of messages that are mine. The "
        "best "
        "first move for how-are-things-trending questions.",
        {kPerson}, {"person"});
    add("window",
        "Read the conversation around a specific date — what was actually said. Works on a person's thread "
        "or, "
        "with group set, a group chat. Use after timeline, search, or group_stats points somewhere "
        "interesting.",
        {kPerson, kGroup, kAround, kLimit}, {"around"});
    add("person_stats",
        "Relationship stats with one person: volume, reply times, initiation, double-texting, balance.",
        {kPerson}, {"person"});
    add("compare", "Two people's relationship stats side by side.", {kPerson, kPerson2},
        {"person", "person2"});
    add("overview", "My overall texting stats and top people.", {}, {});
    add("unanswered", "Real people whose last message I haven't replied to yet, most deserving first.", {},
        {});
    add("groups", "My group chats: size, volume, how alive each is, and my share of the talking.", {}, {});
    add("group_stats",
        "One group chat in depth: who talks, who gets the laughs, who revives it, my role, and the monthly "
        "pulse. "
        "Pair with search/sample/window (group field) to read what was actually said.",
        {kGroupStats}, {"group"});
    return list;
}

} // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference.
const std::vector<Agent::ToolDef> &defs() {
    static const std::vector<Agent::ToolDef> list = buildDefs();
    return list;
}

std::vector<Agent::ToolDef> definitions(bool personScoped) {
    if (!personScoped) return defs();
    std::vector<Agent::ToolDef> scoped;
    // Definitions are copied whole, so search, sample and window still show their group field
    // here; isPermitted turns down a call that sets it.
    for (const auto &def : defs())
        if (personScopedNames().count(def.name)) scoped.push_back(def);
    return scoped;
}

// Each name must match one given to add() in buildDefs, since an unmatched name is silently
// skipped by definitions(). A new tool stays out of person scope until it is listed here.
const std::set<std::string> &personScopedNames() {
    static const std::set<std::string> names{"search",   "count",  "sample",
                                             "timeline", "window", "person_stats"};
    return names;
}

// Without person scope every call passes, whatever its tool name. With it, search passes, search
// with group set does not, and neither does compare.
bool isPermitted(const Call &call, bool personScoped) {
    if (!personScoped) return true;
    // Tested before the name, because a permitted tool could otherwise read a group chat through
    // this field.
    if (call.group) return false;
    return personScopedNames().count(call.tool) > 0;
}

const std::string &instructions() {
    static const std::string textValue = IntelligencePrompts::corpusToolInstructions();
    return textValue;
}

const std::string &personInstructions() {
    static const std::string textValue = IntelligencePrompts::personToolInstructions();
    return textValue;
}

} // namespace brevane::AgentTools
