/*
 * Names capabilities and tool effects in JSON, reads them back strictly, and decides whether an
 * effect is permitted under an authority. Two name tables indexed by enum value drive both
 * directions: encoding casts the enum to an index, decoding finds the name and casts its index
 * back. The effect decoder keeps a capability present just for the kinds that need one, and
 * isAllowed relies on that, as it looks at the capability and not at the kind.
 */
#include "Brevane/agent/AgentAuthority.hpp"

#include "Brevane/foundation/Json.hpp"

namespace brevane {
namespace {

// The order must match the enum, because the position is the value: "manageLists" stands at index
// 2, which is AgentCapability::manageLists. Reordering one side alone would silently swap
// permissions in stored data.
constexpr std::array<std::string_view, 9> kCapabilityNames = {
    "readCorpus",  "researchWeb",  "manageLists",  "manageTasks", "manageDocuments",
    "writeMemory", "scheduleWork", "sendMessages", "notifyUser"};

// Indexed by AgentToolEffect::Kind, so the order must follow that enum.
constexpr std::array<std::string_view, 5> kEffectNames = {"readOnly", "read", "internalState",
                                                          "localReversible", "external"};

} // namespace

std::string_view rawValue(AgentCapability capability) {
    // The checked access throws std::out_of_range for a value cast from outside the enum, instead
    // of reading past the table.
    return kCapabilityNames.at(static_cast<std::size_t>(capability));
}

std::optional<AgentCapability> agentCapability(std::string_view raw) {
    for (std::size_t i = 0; i < kCapabilityNames.size(); ++i)
        if (kCapabilityNames[i] == raw) return static_cast<AgentCapability>(i);
    return std::nullopt;
}

const std::array<AgentCapability, 9> &allAgentCapabilities() {
    static const std::array<AgentCapability, 9> all = {
        AgentCapability::readCorpus,   AgentCapability::researchWeb,     AgentCapability::manageLists,
        AgentCapability::manageTasks,  AgentCapability::manageDocuments, AgentCapability::writeMemory,
        AgentCapability::scheduleWork, AgentCapability::sendMessages,    AgentCapability::notifyUser};
    return all;
}

void to_json(nlohmann::json &j, AgentCapability capability) { j = std::string(rawValue(capability)); }

void from_json(const nlohmann::json &j, AgentCapability &capability) {
    if (!j.is_string()) throw json::DecodeError("a capability must be a string");
    auto value = agentCapability(j.get<std::string>());
    if (!value) throw json::DecodeError("unknown capability \"" + j.get<std::string>() + "\"");
    capability = *value;
}

// The set iterates in enum order, so the list does not depend on the order of granting: notifyUser
// inserted before readCorpus is still written after it.
void to_json(nlohmann::json &j, const AgentAuthority &authority) {
    j = nlohmann::json::object();
    nlohmann::json list = nlohmann::json::array();
    for (auto c : authority.capabilities)
        list.push_back(std::string(rawValue(c)));
    j["capabilities"] = std::move(list);
    j["scope"] = authority.scope;
}

// A capability listed twice is stored once, while a single unknown name fails the whole decode.
void from_json(const nlohmann::json &j, AgentAuthority &authority) {
    if (!j.is_object()) throw json::DecodeError("an authority must be an object");
    authority.capabilities.clear();
    for (const auto &item : json::getArray(j, "capabilities")) {
        AgentCapability capability{};
        from_json(item, capability);
        authority.capabilities.insert(capability);
    }
    authority.scope = json::getString(j, "scope");
}

// The form follows from whether a capability is present, not from the kind. A read,
// localReversible or external effect without one would be written without the "_0" that from_json
// demands.
void to_json(nlohmann::json &j, const AgentToolEffect &effect) {
    const auto name = kEffectNames.at(static_cast<std::size_t>(effect.kind));
    j = effect.capability ? json::caseForm(name, std::string(rawValue(*effect.capability)))
                          : json::caseForm(name);
}

void from_json(const nlohmann::json &j, AgentToolEffect &effect) {
    if (!j.is_object()) throw json::DecodeError("an effect must be an object");
    std::optional<std::size_t> found;
    int matches = 0;
    // Runs through all the names without stopping at the first hit, so that an object holding both
    // "read" and "external" counts 2 and is refused. Keys that are not case names do not count.
    for (std::size_t i = 0; i < kEffectNames.size(); ++i) {
        if (j.contains(std::string(kEffectNames[i]))) {
            found = i;
            ++matches;
        }
    }
    if (matches != 1) throw json::DecodeError("Invalid number of keys found, expected one.");
    const auto &inner = j.at(std::string(kEffectNames[*found]));
    if (!inner.is_object()) throw json::DecodeError("an effect's payload must be an object");
    effect.kind = static_cast<AgentToolEffect::Kind>(*found);
    // Clears what a reused target held; otherwise a decoded readOnly effect could keep an old
    // capability and be refused by isAllowed.
    effect.capability.reset();
    if (effect.kind == AgentToolEffect::Kind::read || effect.kind == AgentToolEffect::Kind::localReversible ||
        effect.kind == AgentToolEffect::Kind::external) {
        auto payload = inner.find("_0");
        if (payload == inner.end()) throw json::DecodeError("missing key \"_0\"");
        AgentCapability capability{};
        from_json(*payload, capability);
        effect.capability = capability;
    }
}

// An effect without a capability passes even under an empty authority. external(sendMessages)
// under AgentAuthority::readOnly() is refused, since only readCorpus is in the set.
bool isAllowed(const AgentToolEffect &effect, const AgentAuthority &authority) {
    const auto needed = effect.requiredCapability();
    return !needed || authority.capabilities.count(*needed) > 0;
}

} // namespace brevane
