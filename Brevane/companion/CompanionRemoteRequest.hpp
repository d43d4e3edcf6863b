#pragma once
// What a paired phone asks the responder to do (refresh, coach, change the circle, switch the
// companion off), the consent each command needs, and whether a request may run now.
//
// `ready` from executionEligibility is no leave to execute on its own: it judges the request's
// own fields only. An executor must also check that the sending device is the paired one, that
// the Mac's own recorded consents (CompanionPrivacyStatus) still grant the scopes, that the
// request id has not been seen before (replays), and must not trust dates the phone sets in the
// future (such as a circle change's modifiedAt). Plain values and pure functions; thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Brevane/companion/CompanionCircle.hpp"
#include "Brevane/companion/CompanionPrivacy.hpp"

namespace brevane {

enum class CompanionRemoteRequestKind { refreshAnalysis, coach, updateCircle, disableCompanion };
enum class CompanionCoachContextMode { derivedOnly, recentMessagesOnMac, syncedMessageCorpus };

std::string_view word(CompanionRemoteRequestKind kind); // "refresh_analysis"
std::optional<CompanionRemoteRequestKind> companionRemoteRequestKind(std::string_view word); // exact
std::string_view word(CompanionCoachContextMode mode);                                       // "derived_only"
std::optional<CompanionCoachContextMode> companionCoachContextMode(std::string_view word);   // exact
CompanionCoachContextMode coachContextModeFromJson(const json::Json &value);

struct CompanionCoachRequest {
    std::optional<std::string> personID;
    std::string question;
    std::string coachingFocus; // a focus word, carried unchecked
    CompanionCoachContextMode contextMode = CompanionCoachContextMode::derivedOnly;

    bool operator==(const CompanionCoachRequest &) const = default;

    json::Json toJson() const;
    static CompanionCoachRequest fromJson(const json::Json &value);
};

// {"kind": word} plus "coach" for a coach command and "circle" for a circle update.
struct CompanionRemoteCommand {
    struct RefreshAnalysis {
        bool operator==(const RefreshAnalysis &) const = default;
    };
    struct DisableCompanion {
        bool operator==(const DisableCompanion &) const = default;
    };
    std::variant<RefreshAnalysis, CompanionCoachRequest, CompanionCircleUpdate, DisableCompanion> payload;

    bool operator==(const CompanionRemoteCommand &) const = default;

    CompanionRemoteRequestKind kind() const;
    bool requiresCurrentSnapshotRevision() const; // coach and circle updates

    json::Json toJson() const;
    static CompanionRemoteCommand fromJson(const json::Json &value);
};

struct CompanionExecutionEligibility {
    enum class Kind { ready, expired, invalidTiming, outdatedDisclosure, unsupportedSchema, consentRequired };

    Kind kind = Kind::ready;
    std::vector<CompanionConsentScope> missingScopes; // consentRequired only, in order

    bool operator==(const CompanionExecutionEligibility &) const = default;

    // {"ready":{}} ... {"consentRequired":{"_0":["remote_coach"]}}
    json::Json toJson() const;
    // Exactly one of the six case names must be a key; other keys are not counted.
    static CompanionExecutionEligibility fromJson(const json::Json &value);
};

struct CompanionRemoteRequest {
    static constexpr std::int64_t currentSchemaVersion = 1;
    static constexpr double allowedClockSkew = 300; // seconds createdAt may lie ahead of now
    static constexpr double maximumTTL = 1800;      // seconds from createdAt to expiresAt

    std::int64_t schemaVersion = currentSchemaVersion;
    std::string id; // UUID, upper-case
    std::string clientDeviceID;
    std::optional<std::string> targetResponderDeviceID;
    Date createdAt;
    Date expiresAt;
    std::optional<std::string> expectedSnapshotRevision; // UUID, upper-case
    CompanionRemoteCommand command;
    CompanionRequestAuthorization authorization;

    bool operator==(const CompanionRemoteRequest &) const = default;

    std::vector<CompanionConsentScope> requiredConsentScopes() const;
    // Schema, disclosure, timing, expiry, then the authorization's granted scopes; the first
    // failing test decides. See the header comment: ready alone is no leave to execute.
    CompanionExecutionEligibility
    executionEligibility(Date now, std::optional<std::int64_t> requiredDisclosureVersion) const;

    json::Json toJson(const DateCodec &dates = {}) const;
    static CompanionRemoteRequest fromJson(const json::Json &value, const DateCodec &dates = {});
};

} // namespace brevane
