/*
 * Writes tool outcomes, with their status, evidence and receipt, as JSON and reads them back. An
 * outcome calls the converters of its parts directly, so an error in a nested item travels up as
 * the same exception and ends the whole decode. Readers overwrite a caller's object field by
 * field, which means that a decode that throws can leave it partly updated. Optional parts are
 * cleared before they are looked for.
 */
#include "Brevane/agent/AgentToolOutcome.hpp"

#include "Brevane/foundation/Json.hpp"

#include <array>

namespace brevane {
namespace {

// The order must match the enumerators of AgentToolStatus: rawValue uses the enum value as an
// index and agentToolStatus casts an index back. Index 1, for example, is both "blocked" and
// AgentToolStatus::blocked.
constexpr std::array<std::string_view, 3> kStatusNames = {"success", "blocked", "failed"};

// Missing or null both mean absent.
const nlohmann::json *present(const nlohmann::json &j, const char *key) {
    auto it = j.find(key);
    return it == j.end() || it->is_null() ? nullptr : &*it;
}

} // namespace

std::string_view rawValue(AgentToolStatus status) {
    // at() throws std::out_of_range for a value cast from outside the enum, where plain indexing
    // would read past the array.
    return kStatusNames.at(static_cast<std::size_t>(status));
}

std::optional<AgentToolStatus> agentToolStatus(std::string_view raw) {
    for (std::size_t i = 0; i < kStatusNames.size(); ++i)
        if (kStatusNames[i] == raw) return static_cast<AgentToolStatus>(i);
    return std::nullopt;
}

void to_json(nlohmann::json &j, AgentToolStatus status) { j = std::string(rawValue(status)); }

void from_json(const nlohmann::json &j, AgentToolStatus &status) {
    // A value that is not a string takes the same path as an unknown word, so both end in one
    // error.
    auto value = j.is_string() ? agentToolStatus(j.get<std::string>()) : std::nullopt;
    if (!value) throw json::DecodeError("unknown tool status");
    status = *value;
}

void to_json(nlohmann::json &j, const AgentEvidence &evidence) {
    j = nlohmann::json::object();
    j["id"] = evidence.id;
    j["source"] = evidence.source;
    j["summary"] = evidence.summary;
    if (evidence.occurredAt) j["occurredAt"] = dates::iso8601(*evidence.occurredAt);
}

void from_json(const nlohmann::json &j, AgentEvidence &evidence) {
    json::requireObject(j, "evidence");
    evidence.id = json::getString(j, "id");
    evidence.source = json::getString(j, "source");
    evidence.summary = json::getString(j, "summary");
    // The target may hold a date from earlier use; without the reset, a missing key would leave
    // that old date in place.
    evidence.occurredAt.reset();
    if (const auto *date = present(j, "occurredAt")) {
        // Once the key is present and not null, a value that is not a string or does not parse is
        // an error, not an absent date.
        auto parsed = date->is_string() ? dates::parseIso8601(date->get<std::string>()) : std::nullopt;
        if (!parsed) throw json::DecodeError("\"occurredAt\" is not an ISO-8601 date");
        evidence.occurredAt = parsed;
    }
}

void to_json(nlohmann::json &j, const AgentActionReceipt &receipt) {
    j = nlohmann::json::object();
    j["id"] = receipt.id;
    // Indexing creates the key with a null value, which the capability's own converter then fills
    // in place.
    to_json(j["capability"], receipt.capability);
    j["summary"] = receipt.summary;
    if (receipt.undoToken) j["undoToken"] = *receipt.undoToken;
}

void from_json(const nlohmann::json &j, AgentActionReceipt &receipt) {
    json::requireObject(j, "receipt");
    receipt.id = json::getString(j, "id");
    auto capability = j.find("capability");
    // The lookup goes through find because indexing a const JSON object by a missing key is
    // undefined behaviour.
    if (capability == j.end()) throw json::DecodeError("missing key \"capability\"");
    from_json(*capability, receipt.capability);
    receipt.summary = json::getString(j, "summary");
    receipt.undoToken = json::optString(j, "undoToken");
}

void to_json(nlohmann::json &j, const AgentToolOutcome &outcome) {
    j = nlohmann::json::object();
    to_json(j["status"], outcome.status);
    j["summary"] = outcome.summary;
    nlohmann::json evidence = nlohmann::json::array();
    for (const auto &item : outcome.evidence) {
        nlohmann::json e;
        to_json(e, item);
        evidence.push_back(std::move(e));
    }
    // Written even when empty, since the reader requires the key.
    j["evidence"] = std::move(evidence);
    if (outcome.receipt) to_json(j["receipt"], *outcome.receipt);
    j["retryable"] = outcome.retryable;
    if (outcome.outsideText) j["outsideText"] = true;
}

void from_json(const nlohmann::json &j, AgentToolOutcome &outcome) {
    json::requireObject(j, "outcome");
    auto status = j.find("status");
    if (status == j.end()) throw json::DecodeError("missing key \"status\"");
    from_json(*status, outcome.status);
    outcome.summary = json::getString(j, "summary");
    // Items are appended below, so a reused outcome would otherwise keep its old evidence in front
    // of the new.
    outcome.evidence.clear();
    for (const auto &item : json::getArray(j, "evidence")) {
        AgentEvidence evidence;
        from_json(item, evidence);
        outcome.evidence.push_back(std::move(evidence));
    }
    outcome.receipt.reset();
    if (const auto *receipt = present(j, "receipt")) {
        AgentActionReceipt value;
        from_json(*receipt, value);
        outcome.receipt = std::move(value);
    }
    outcome.retryable = json::getBool(j, "retryable");
    // The presence test comes first so that a missing or null key yields false and getBool sees
    // only a real value.
    outcome.outsideText = present(j, "outsideText") != nullptr && json::getBool(j, "outsideText");
}

} // namespace brevane
