/*
 * Translates the agent's query and its result page between C++ values and JSON. Each enumeration
 * has one constant table that serves both directions, so encoding and decoding cannot drift apart.
 * Reading is strict: a wrong shape throws json::DecodeError out of the whole call, and only
 * optional members may be absent or null. Writing uses ordered_json, which keeps members in the
 * order they are assigned, so the order of the statements is the order in the output.
 */
#include "Brevane/corpus/AgentCorpusQuery.hpp"

#include "Brevane/foundation/EnumWords.hpp"
#include "Brevane/foundation/Json.hpp"

#include <array>
#include <utility>

namespace brevane {

namespace {

using Q = AgentCorpusQuery;
// The words in these tables are part of the JSON format. The array size is spelled out, so a new
// enumerator needs both an entry and a larger count.
constexpr EnumWords kEntities{std::array<std::pair<Q::Entity, std::string_view>, 2>{{
    {Q::Entity::people, "people"},
    {Q::Entity::messages, "messages"},
}}};
constexpr EnumWords kDirections{std::array<std::pair<Q::Direction, std::string_view>, 3>{{
    {Q::Direction::incoming, "incoming"},
    {Q::Direction::outgoing, "outgoing"},
    {Q::Direction::either, "either"},
}}};
constexpr EnumWords kMatches{std::array<std::pair<Q::Match, std::string_view>, 2>{{
    {Q::Match::all, "all"},
    {Q::Match::any, "any"},
}}};
constexpr EnumWords kSorts{std::array<std::pair<Q::Sort, std::string_view>, 2>{{
    {Q::Sort::newest, "newest"},
    {Q::Sort::oldest, "oldest"},
}}};

// An enumeration member: absent or null gives the fallback; any other text must be a word.
template <class E, std::size_t N>
E readWord(const nlohmann::json &object, const char *key, const EnumWords<E, N> &table, E fallback) {
    auto text = json::optString(object, key);
    if (!text) return fallback;
    auto value = table.value(*text);
    if (!value) throw json::DecodeError(std::string("unknown word for \"") + key + "\"");
    return *value;
}

// The key serves only the error message. Null is refused like any other value that is not an
// array, so a caller that treats null as absent has to test for it first, as decode does.
std::vector<std::string> readStrings(const nlohmann::json &array, const char *key) {
    if (!array.is_array()) throw json::DecodeError(std::string("\"") + key + "\" is not an array");
    std::vector<std::string> out;
    for (const auto &item : array)
        out.push_back(json::asString(item));
    return out;
}

// Text has to parse as ISO-8601, while a number goes into Date as it stands, without conversion.
// This lets a page be read whether its times were written as text, as to_json does, or as plain
// seconds.
Date readDate(const nlohmann::json &object, const char *key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        throw json::DecodeError(std::string("missing \"") + key + "\"");
    if (found->is_string()) {
        auto date = dates::parseIso8601(found->get<std::string>());
        if (!date) throw json::DecodeError(std::string("\"") + key + "\" is not an ISO-8601 date");
        return *date;
    }
    return Date{json::asDouble(*found)};
}

} // namespace

std::string_view toString(AgentCorpusQuery::Entity value) { return kEntities.word(value); }
std::string_view toString(AgentCorpusQuery::Direction value) { return kDirections.word(value); }
std::string_view toString(AgentCorpusQuery::Match value) { return kMatches.word(value); }
std::string_view toString(AgentCorpusQuery::Sort value) { return kSorts.word(value); }
std::optional<AgentCorpusQuery::Entity> agentEntityFromString(std::string_view word) {
    return kEntities.value(word);
}
std::optional<AgentCorpusQuery::Direction> agentDirectionFromString(std::string_view word) {
    return kDirections.value(word);
}
std::optional<AgentCorpusQuery::Match> agentMatchFromString(std::string_view word) {
    return kMatches.value(word);
}
std::optional<AgentCorpusQuery::Sort> agentSortFromString(std::string_view word) {
    return kSorts.value(word);
}

// Starts from a default query and overwrites it member by member. Only "entity" has no fallback,
// so it is checked by hand and not through readWord. The dates and the cursor are taken as plain
// text; whether they make sense is decided when the query is run.
AgentCorpusQuery AgentCorpusQuery::decode(const nlohmann::json &object) {
    if (!object.is_object()) throw json::DecodeError("query is not an object");
    AgentCorpusQuery query;
    auto entity = json::optString(object, "entity");
    if (!entity) throw json::DecodeError("missing \"entity\"");
    auto entityValue = agentEntityFromString(*entity);
    if (!entityValue) throw json::DecodeError("unknown word for \"entity\"");
    query.entity = *entityValue;
    query.text = json::optString(object, "text");
    // Absent and null both leave the list empty, which means no filter by person.
    if (auto ids = object.find("person_ids"); ids != object.end() && !ids->is_null())
        query.personIDs = readStrings(*ids, "person_ids");
    query.after = json::optString(object, "after");
    query.before = json::optString(object, "before");
    query.direction = readWord(object, "direction", kDirections, Direction::either);
    query.match = readWord(object, "match", kMatches, Match::all);
    query.sort = readWord(object, "sort", kSorts, Sort::newest);
    // Repeats the default of the member in the struct, so the two have to change together. A limit
    // of 500 is kept here and cut to 50 by CorpusAgentQueries::pageLimit.
    query.limit = json::optInt(object, "limit").value_or(30);
    query.cursor = json::optString(object, "cursor");
    return query;
}

// The enumerations, the limit and the person list are written even at their defaults, so a default
// query still shows "direction" as "either" and "person_ids" as an empty array. decode reads the
// result back to the same values.
nlohmann::ordered_json AgentCorpusQuery::encode() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["entity"] = toString(entity);
    json::putOptional(out, "text", text);
    json::putOptional(out, "after", after);
    json::putOptional(out, "before", before);
    out["direction"] = toString(direction);
    out["match"] = toString(match);
    out["sort"] = toString(sort);
    out["limit"] = limit;
    json::putOptional(out, "cursor", cursor);
    out["person_ids"] = personIDs;
    return out;
}

void to_json(nlohmann::ordered_json &out, const AgentCorpusPersonRow &row) {
    // A braced list of pairs that each begin with a string becomes a JSON object, not an array.
    out = nlohmann::ordered_json{{"id", row.id}, {"name", row.name}, {"preferredAlias", row.preferredAlias}};
}

void to_json(nlohmann::ordered_json &out, const AgentCorpusMessageRow &row) {
    // Filled key by key, because the optional title has to be left out entirely when absent and
    // still keep its place when present.
    out = nlohmann::ordered_json::object();
    out["evidenceID"] = row.evidenceID;
    out["conversationID"] = row.conversationID;
    out["conversationKind"] = row.conversationKind;
    json::putOptional(out, "conversationTitle", row.conversationTitle);
    out["personIDs"] = row.personIDs;
    out["personNames"] = row.personNames;
    out["sender"] = row.sender;
    out["direction"] = row.direction;
    out["sentAt"] = dates::iso8601(row.sentAt);
    out["text"] = row.text;
}

void to_json(nlohmann::ordered_json &out, const AgentCorpusQueryPage &page) {
    out = nlohmann::ordered_json::object();
    // The rows are converted by the two overloads above, which nlohmann::json finds by argument
    // type.
    out["people"] = page.people;
    out["messages"] = page.messages;
    json::putOptional(out, "nextCursor", page.nextCursor);
}

void from_json(const nlohmann::json &in, AgentCorpusPersonRow &row) {
    if (!in.is_object()) throw json::DecodeError("person row is not an object");
    row.id = json::getString(in, "id");
    row.name = json::getString(in, "name");
    row.preferredAlias = json::getString(in, "preferredAlias");
}

void from_json(const nlohmann::json &in, AgentCorpusMessageRow &row) {
    if (!in.is_object()) throw json::DecodeError("message row is not an object");
    row.evidenceID = json::getString(in, "evidenceID");
    row.conversationID = json::getInt(in, "conversationID");
    row.conversationKind = json::getString(in, "conversationKind");
    row.conversationTitle = json::optString(in, "conversationTitle");
    // getArray insists on the key being there, and readStrings then rejects a list with an element
    // that is not text.
    row.personIDs = readStrings(json::getArray(in, "personIDs"), "personIDs");
    row.personNames = readStrings(json::getArray(in, "personNames"), "personNames");
    row.sender = json::getString(in, "sender");
    row.direction = json::getString(in, "direction");
    // Goes through readDate, since the time may come as text or as a number.
    row.sentAt = readDate(in, "sentAt");
    row.text = json::getString(in, "text");
}

void from_json(const nlohmann::json &in, AgentCorpusQueryPage &page) {
    if (!in.is_object()) throw json::DecodeError("query page is not an object");
    // The target may already hold rows from an earlier page, and the loops below only append. If a
    // row fails to decode, the exception leaves the page partly filled.
    page.people.clear();
    page.messages.clear();
    for (const auto &row : json::getArray(in, "people"))
        page.people.push_back(row.get<AgentCorpusPersonRow>());
    for (const auto &row : json::getArray(in, "messages"))
        page.messages.push_back(row.get<AgentCorpusMessageRow>());
    page.nextCursor = json::optString(in, "nextCursor");
}

} // namespace brevane
