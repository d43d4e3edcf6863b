/*
 * Maps consent scopes and states to their JSON words, finds the current state of a scope in a
 * dated history, and builds and reads the scope list of an authorization. The privacy status keeps
 * its records as given and resolves them each time state is called. The authorization holds a
 * plain list of granted scopes and only tests membership. Neither looks at the other, so a scope
 * granted in one says nothing about the other.
 */
#include "Brevane/companion/CompanionPrivacy.hpp"

#include <algorithm>

namespace brevane {

namespace CJ = JsonFields;

namespace {
// A new scope needs a row here and an entry in allCompanionConsentScopes; without the latter the
// authorization's constructor would silently drop it.
constexpr EnumWords kScopes{std::array{
    std::pair{CompanionConsentScope::derivedSync, std::string_view("derived_sync")},
    std::pair{CompanionConsentScope::remoteControl, std::string_view("remote_control")},
    std::pair{CompanionConsentScope::remoteCoach, std::string_view("remote_coach")},
    std::pair{CompanionConsentScope::aiMessageContext, std::string_view("ai_message_context")},
}};
constexpr EnumWords kStates{std::array{
    std::pair{CompanionConsentState::notRequested, std::string_view("not_requested")},
    std::pair{CompanionConsentState::granted, std::string_view("granted")},
    std::pair{CompanionConsentState::denied, std::string_view("denied")},
    std::pair{CompanionConsentState::revoked, std::string_view("revoked")},
}};
} // namespace

std::string_view word(CompanionConsentScope scope) { return kScopes.word(scope); }
std::string_view word(CompanionConsentState state) { return kStates.word(state); }
std::optional<CompanionConsentScope> companionConsentScope(std::string_view word) {
    return kScopes.value(word);
}
std::optional<CompanionConsentState> companionConsentState(std::string_view word) {
    return kStates.value(word);
}

// Does not sort or remove duplicates; canonical order comes only from the authorization's
// constructor.
json::Json consentScopesToJson(const std::vector<CompanionConsentScope> &scopes) {
    return CJ::writeList(scopes, [](CompanionConsentScope scope) { return std::string(word(scope)); });
}

std::vector<CompanionConsentScope> consentScopesFromJson(const json::Json &array) {
    return CJ::listWith(array, [](const json::Json &value) { return CJ::asWord(value, kScopes); });
}

json::Json CompanionConsentRecord::toJson(const DateCodec &dates) const {
    return {{"scope", std::string(word(scope))},
            {"state", std::string(word(state))},
            {"changedAt", dates.encode(changedAt)}};
}

CompanionConsentRecord CompanionConsentRecord::fromJson(const json::Json &value, const DateCodec &dates) {
    const json::Json &object = CJ::object(value);
    return {CJ::getWord(object, "scope", kScopes), CJ::getWord(object, "state", kStates),
            CJ::getDate(object, "changedAt", dates)};
}

CompanionConsentState CompanionPrivacyStatus::state(CompanionConsentScope scope) const {
    // Points into consents, which stays unchanged during the loop, so no record is copied.
    const CompanionConsentRecord *best = nullptr;
    for (const CompanionConsentRecord &record : consents) {
        if (record.scope != scope) continue;
        // Dates decide, not list positions: with granted at 10, revoked at 20 and granted at 15,
        // in whatever order, the result is revoked. The strict comparison keeps the earlier entry
        // when dates are equal.
        if (!best || best->changedAt < record.changedAt) best = &record;
    }
    return best ? best->state : CompanionConsentState::notRequested;
}

json::Json CompanionPrivacyStatus::toJson(const DateCodec &dates) const {
    return {{"disclosureVersion", disclosureVersion},
            {"changedAt", dates.encode(changedAt)},
            {"consents", CJ::writeList(consents, [&](const auto &record) { return record.toJson(dates); })}};
}

CompanionPrivacyStatus CompanionPrivacyStatus::fromJson(const json::Json &value, const DateCodec &dates) {
    const json::Json &object = CJ::object(value);
    return {CJ::getInt(object, "disclosureVersion"), CJ::getDate(object, "changedAt", dates),
            CJ::getListWith(object, "consents", [&](const json::Json &record) {
                // Passes the same codec on, so the dates of the records are read in the same form
                // as the status's own changedAt.
                return CompanionConsentRecord::fromJson(record, dates);
            })};
}

CompanionRequestAuthorization::CompanionRequestAuthorization(std::int64_t version, Date confirmed,
                                                             const std::vector<CompanionConsentScope> &scopes)
    : disclosureVersion(version), confirmedAt(confirmed) {
    // Walking the canonical list instead of the argument gives both order and uniqueness:
    // remoteCoach, derivedSync, remoteCoach becomes derivedSync, remoteCoach. Two authorizations
    // built from the same scopes in different order therefore compare equal, since operator==
    // compares the vectors element by element.
    for (CompanionConsentScope scope : allCompanionConsentScopes)
        if (std::find(scopes.begin(), scopes.end(), scope) != scopes.end()) grantedScopes.push_back(scope);
}

// A linear search, so it also works on a decoded list that is unordered or has duplicates.
bool CompanionRequestAuthorization::grants(CompanionConsentScope scope) const {
    return std::find(grantedScopes.begin(), grantedScopes.end(), scope) != grantedScopes.end();
}

json::Json CompanionRequestAuthorization::toJson(const DateCodec &dates) const {
    return {{"disclosureVersion", disclosureVersion},
            {"confirmedAt", dates.encode(confirmedAt)},
            {"grantedScopes", consentScopesToJson(grantedScopes)}};
}

CompanionRequestAuthorization CompanionRequestAuthorization::fromJson(const json::Json &value,
                                                                      const DateCodec &dates) {
    const json::Json &object = CJ::object(value);
    // Fills a default-constructed value because the other constructor would reorder the scopes and
    // drop duplicates, and the decoded list has to stay as written.
    CompanionRequestAuthorization out;
    out.disclosureVersion = CJ::getInt(object, "disclosureVersion");
    out.confirmedAt = CJ::getDate(object, "confirmedAt", dates);
    out.grantedScopes = CJ::getWith(object, "grantedScopes", consentScopesFromJson);
    return out;
}

} // namespace brevane
