#pragma once
// The consent words of the companion, the privacy status every snapshot carries, and the
// authorization every remote request carries. Plain values; thread-safe as values are.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Brevane/foundation/JsonFields.hpp"

namespace brevane {

// Declaration order is the canonical order an authorization keeps its scopes in.
enum class CompanionConsentScope { derivedSync, remoteControl, remoteCoach, aiMessageContext };
enum class CompanionConsentState { notRequested, granted, denied, revoked };

inline constexpr std::array<CompanionConsentScope, 4> allCompanionConsentScopes{
    CompanionConsentScope::derivedSync, CompanionConsentScope::remoteControl,
    CompanionConsentScope::remoteCoach, CompanionConsentScope::aiMessageContext};

std::string_view word(CompanionConsentScope scope);
std::string_view word(CompanionConsentState state);
std::optional<CompanionConsentScope> companionConsentScope(std::string_view word); // exact
std::optional<CompanionConsentState> companionConsentState(std::string_view word); // exact

json::Json consentScopesToJson(const std::vector<CompanionConsentScope> &scopes);
std::vector<CompanionConsentScope> consentScopesFromJson(const json::Json &array);

struct CompanionConsentRecord {
    CompanionConsentScope scope = CompanionConsentScope::derivedSync;
    CompanionConsentState state = CompanionConsentState::notRequested;
    Date changedAt;

    bool operator==(const CompanionConsentRecord &) const = default;

    json::Json toJson(const DateCodec &dates = {}) const;
    static CompanionConsentRecord fromJson(const json::Json &value, const DateCodec &dates = {});
};

struct CompanionPrivacyStatus {
    std::int64_t disclosureVersion = 0;
    Date changedAt;
    std::vector<CompanionConsentRecord> consents; // a history: the latest record of a scope counts

    bool operator==(const CompanionPrivacyStatus &) const = default;

    // The latest record's state for the scope (the earlier in the list on equal dates);
    // notRequested when the scope has no record.
    CompanionConsentState state(CompanionConsentScope scope) const;

    json::Json toJson(const DateCodec &dates = {}) const;
    static CompanionPrivacyStatus fromJson(const json::Json &value, const DateCodec &dates = {});
};

struct CompanionRequestAuthorization {
    std::int64_t disclosureVersion = 0;
    Date confirmedAt;
    // Built here: each scope once, in canonical order. Decoded: kept exactly as written.
    std::vector<CompanionConsentScope> grantedScopes;

    CompanionRequestAuthorization() = default;
    CompanionRequestAuthorization(std::int64_t version, Date confirmed,
                                  const std::vector<CompanionConsentScope> &scopes);

    bool operator==(const CompanionRequestAuthorization &) const = default;

    bool grants(CompanionConsentScope scope) const;

    json::Json toJson(const DateCodec &dates = {}) const;
    static CompanionRequestAuthorization fromJson(const json::Json &value, const DateCodec &dates = {});
};

} // namespace brevane
