#pragma once
// The agent's structured corpus query ("query_corpus") and the page that answers it. The
// query carries no SQL and no free-form filter; decoding supplies the defaults of absent keys
// and rejects anything of the wrong shape. Plain values; thread-safe to read.
#include "Brevane/foundation/Date.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevane {

struct AgentCorpusQuery {
    enum class Entity { people, messages };
    enum class Direction { incoming, outgoing, either };
    enum class Match { all, any };
    enum class Sort { newest, oldest };

    Entity entity = Entity::messages;
    std::optional<std::string> text;
    std::vector<std::string> personIDs; // JSON "person_ids"
    std::optional<std::string> after;   // ISO-8601 instant or "yyyy-MM-dd", stored unchanged
    std::optional<std::string> before;
    Direction direction = Direction::either;
    Match match = Match::all;
    Sort sort = Sort::newest;
    std::int64_t limit = 30; // stored unchanged; execution clamps it
    std::optional<std::string> cursor;

    // Throws json::DecodeError for a missing or null "entity", a word outside an enumeration or
    // a value of the wrong JSON type. Unknown keys are ignored.
    static AgentCorpusQuery decode(const nlohmann::json &object);
    // Members in the fixed order entity, text, after, before, direction, match, sort, limit,
    // cursor, person_ids; absent optionals left out.
    nlohmann::ordered_json encode() const;

    bool operator==(const AgentCorpusQuery &) const = default;
};

std::string_view toString(AgentCorpusQuery::Entity value);
std::string_view toString(AgentCorpusQuery::Direction value);
std::string_view toString(AgentCorpusQuery::Match value);
std::string_view toString(AgentCorpusQuery::Sort value);
// Exactly one of the words (same case, no spaces around), else nullopt.
std::optional<AgentCorpusQuery::Entity> agentEntityFromString(std::string_view word);
std::optional<AgentCorpusQuery::Direction> agentDirectionFromString(std::string_view word);
std::optional<AgentCorpusQuery::Match> agentMatchFromString(std::string_view word);
std::optional<AgentCorpusQuery::Sort> agentSortFromString(std::string_view word);

struct AgentCorpusPersonRow {
    std::string id;
    std::string name;
    std::string preferredAlias;

    bool operator==(const AgentCorpusPersonRow &) const = default;
};

struct AgentCorpusMessageRow {
    std::string evidenceID; // "message:<source>:<source message id>"
    std::int64_t conversationID = 0;
    std::string conversationKind; // "direct" or "group"
    std::optional<std::string> conversationTitle;
    std::vector<std::string> personIDs;
    std::vector<std::string> personNames; // same order as personIDs
    std::string sender;
    std::string direction; // "incoming" or "outgoing"
    Date sentAt;
    std::string text;

    bool operator==(const AgentCorpusMessageRow &) const = default;
};

struct AgentCorpusQueryPage {
    std::vector<AgentCorpusPersonRow> people;
    std::vector<AgentCorpusMessageRow> messages;
    std::optional<std::string> nextCursor; // absent on the last page

    bool operator==(const AgentCorpusQueryPage &) const = default;
};

// Field order; absent optionals left out; sentAt as an ISO-8601 text. Decoding requires every
// key except the optional ones (absent or null) and accepts sentAt as ISO-8601 text or as
// seconds since 2001. Throws json::DecodeError.
void to_json(nlohmann::ordered_json &out, const AgentCorpusPersonRow &row);
void to_json(nlohmann::ordered_json &out, const AgentCorpusMessageRow &row);
void to_json(nlohmann::ordered_json &out, const AgentCorpusQueryPage &page);
void from_json(const nlohmann::json &in, AgentCorpusPersonRow &row);
void from_json(const nlohmann::json &in, AgentCorpusMessageRow &row);
void from_json(const nlohmann::json &in, AgentCorpusQueryPage &page);

} // namespace brevane
