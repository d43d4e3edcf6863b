#pragma once
// What a run of an agent loop may do and what each offered tool would do: capabilities, the
// authority granted to a run, tool effect classes, the offered tool and the context handed to
// the tool executor with each call. Plain values.
#include "Brevane/agent/Agent.hpp"

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace brevane {

// Raw values equal the case names; allAgentCapabilities() holds them in this order.
enum class AgentCapability {
    readCorpus,
    researchWeb,
    manageLists,
    manageTasks,
    manageDocuments,
    writeMemory,
    scheduleWork,
    sendMessages,
    notifyUser
};

std::string_view rawValue(AgentCapability capability);
// Exact, case-sensitive match; nullopt for anything else.
std::optional<AgentCapability> agentCapability(std::string_view raw);
const std::array<AgentCapability, 9> &allAgentCapabilities();

void to_json(nlohmann::json &j, AgentCapability capability);
void from_json(const nlohmann::json &j, AgentCapability &capability); // throws json::DecodeError

struct AgentAuthority {
    std::set<AgentCapability> capabilities;
    std::string scope; // a sentence for the model; may be empty

    // {readCorpus} with an empty scope.
    static AgentAuthority readOnly() { return AgentAuthority{{AgentCapability::readCorpus}, ""}; }
    bool operator==(const AgentAuthority &) const = default;
};

void to_json(nlohmann::json &j, const AgentAuthority &authority);
void from_json(const nlohmann::json &j, AgentAuthority &authority);

// The effect class of a tool; read, localReversible and external carry the capability a call
// needs.
struct AgentToolEffect {
    enum class Kind { readOnly, read, internalState, localReversible, external };

    Kind kind = Kind::readOnly;
    std::optional<AgentCapability> capability; // present exactly for read, localReversible, external

    static AgentToolEffect readOnlyEffect() { return {Kind::readOnly, std::nullopt}; }
    static AgentToolEffect read(AgentCapability c) { return {Kind::read, c}; }
    static AgentToolEffect internalState() { return {Kind::internalState, std::nullopt}; }
    static AgentToolEffect localReversible(AgentCapability c) { return {Kind::localReversible, c}; }
    static AgentToolEffect external(AgentCapability c) { return {Kind::external, c}; }

    // The capability a call needs (none for readOnly and internalState).
    std::optional<AgentCapability> requiredCapability() const { return capability; }
    // Reads run concurrently in the lean loop.
    bool isReadClass() const { return kind == Kind::readOnly || kind == Kind::read; }

    bool operator==(const AgentToolEffect &) const = default;
};

// {"read":{"_0":"readCorpus"}}, {"readOnly":{}}. Decoding fails with
// "Invalid number of keys found, expected one." unless exactly one key is a case name.
void to_json(nlohmann::json &j, const AgentToolEffect &effect);
void from_json(const nlohmann::json &j, AgentToolEffect &effect);

// The capability rule shared by both loops: allowed when nothing is needed or it was granted.
bool isAllowed(const AgentToolEffect &effect, const AgentAuthority &authority);

// One tool offered to a run. No JSON form, no equality.
struct AgentRuntimeTool {
    Agent::ToolDef definition;
    AgentToolEffect effect;
};

// What the tool executor is told with each call; every attempt of one logical call carries the
// same idempotency key.
struct AgentToolExecutionContext {
    std::string runID;
    std::string sessionID;
    std::string userRequest;
    AgentAuthority authority;
    std::string idempotencyKey;
    // The context the model asked for this call from held outside text (a tool result that
    // carried some, a web result, an earlier turn or a resumed run that did).
    bool outsideText = false;
};

} // namespace brevane
