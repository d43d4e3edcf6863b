/*
 * Converts remote requests to and from JSON and decides whether one may run at a given moment. A
 * request wraps one command, and the payload that command holds determines its kind, the JSON
 * members it writes and the consent scopes it needs. executionEligibility sets those scopes
 * against the authorization, after testing versions and times, and its verdict has a JSON form of
 * its own. Decoding does not judge eligibility, so that call has to follow it.
 */
#include "Brevane/companion/CompanionRemoteRequest.hpp"

namespace brevane {

namespace CJ = JsonFields;

namespace {
using Kind = CompanionRemoteRequestKind;
using Scope = CompanionConsentScope;
using Verdict = CompanionExecutionEligibility::Kind;

constexpr EnumWords kKinds{std::array{
    std::pair{Kind::refreshAnalysis, std::string_view("refresh_analysis")},
    std::pair{Kind::coach, std::string_view("coach")},
    std::pair{Kind::updateCircle, std::string_view("update_circle")},
    std::pair{Kind::disableCompanion, std::string_view("disable_companion")},
}};
constexpr EnumWords kModes{std::array{
    std::pair{CompanionCoachContextMode::derivedOnly, std::string_view("derived_only")},
    std::pair{CompanionCoachContextMode::recentMessagesOnMac, std::string_view("recent_messages_on_mac")},
    std::pair{CompanionCoachContextMode::syncedMessageCorpus, std::string_view("synced_message_corpus")},
}};
// These words serve as object keys, not as values, and are in camel case, unlike the two tables
// above.
constexpr EnumWords kVerdicts{std::array{
    std::pair{Verdict::ready, std::string_view("ready")},
    std::pair{Verdict::expired, std::string_view("expired")},
    std::pair{Verdict::invalidTiming, std::string_view("invalidTiming")},
    std::pair{Verdict::outdatedDisclosure, std::string_view("outdatedDisclosure")},
    std::pair{Verdict::unsupportedSchema, std::string_view("unsupportedSchema")},
    std::pair{Verdict::consentRequired, std::string_view("consentRequired")},
}};
} // namespace

std::string_view word(CompanionRemoteRequestKind kind) { return kKinds.word(kind); }
std::optional<CompanionRemoteRequestKind> companionRemoteRequestKind(std::string_view word) {
    return kKinds.value(word);
}
std::string_view word(CompanionCoachContextMode mode) { return kModes.word(mode); }
std::optional<CompanionCoachContextMode> companionCoachContextMode(std::string_view word) {
    return kModes.value(word);
}
CompanionCoachContextMode coachContextModeFromJson(const json::Json &value) {
    return CJ::asWord(value, kModes);
}

json::Json CompanionCoachRequest::toJson() const {
    json::Json out = {{"question", question},
                      {"coachingFocus", coachingFocus},
                      {"contextMode", std::string(word(contextMode))}};
    CJ::putOptional(out, "personID", personID);
    return out;
}

CompanionCoachRequest CompanionCoachRequest::fromJson(const json::Json &value) {
    const json::Json &o = CJ::object(value);
    return {CJ::optString(o, "personID"), CJ::getString(o, "question"), CJ::getString(o, "coachingFocus"),
            CJ::getWord(o, "contextMode", kModes)};
}

CompanionRemoteRequestKind CompanionRemoteCommand::kind() const {
    // Must list the kinds in the order of the payload's alternatives, because the variant's index
    // picks the entry. An alternative added or moved without changing this array would be given
    // the wrong kind or read past its end.
    constexpr std::array<Kind, 4> kinds{Kind::refreshAnalysis, Kind::coach, Kind::updateCircle,
                                        Kind::disableCompanion};
    return kinds[payload.index()];
}

// Only reports the need. executionEligibility does not look at expectedSnapshotRevision, so
// comparing it with the current revision is up to the caller.
bool CompanionRemoteCommand::requiresCurrentSnapshotRevision() const {
    return kind() == Kind::coach || kind() == Kind::updateCircle;
}

json::Json CompanionRemoteCommand::toJson() const {
    json::Json out = {{"kind", std::string(word(kind()))}};
    // The payload holds one alternative at a time, so at most one of these members is written; the
    // other two kinds consist of the kind word alone.
    if (const auto *coach = std::get_if<CompanionCoachRequest>(&payload)) out["coach"] = coach->toJson();
    if (const auto *circle = std::get_if<CompanionCircleUpdate>(&payload)) out["circle"] = circle->toJson();
    return out;
}

CompanionRemoteCommand CompanionRemoteCommand::fromJson(const json::Json &value) {
    const json::Json &o = CJ::object(value);
    // The kind word decides which member is read; a circle member beside the kind coach is
    // ignored.
    switch (CJ::getWord(o, "kind", kKinds)) {
    case Kind::refreshAnalysis:
        return {RefreshAnalysis{}};
    case Kind::coach:
        return {CJ::getWith(o, "coach", CompanionCoachRequest::fromJson)};
    case Kind::updateCircle:
        return {CJ::getWith(o, "circle", CompanionCircleUpdate::fromJson)};
    case Kind::disableCompanion:
        return {DisableCompanion{}};
    }
    return {RefreshAnalysis{}}; // unreachable: every kind is handled above
}

// The verdict becomes an object with a single key named after it: ready gives {"ready": {}}, and a
// missing remoteCoach gives {"consentRequired": {"_0": ["remote_coach"]}}.
json::Json CompanionExecutionEligibility::toJson() const {
    json::Json body = json::Json::object();
    if (kind == Verdict::consentRequired) body["_0"] = consentScopesToJson(missingScopes);
    return {{std::string(kVerdicts.word(kind)), std::move(body)}};
}

CompanionExecutionEligibility CompanionExecutionEligibility::fromJson(const json::Json &value) {
    const json::Json &o = CJ::object(value);
    std::optional<Verdict> found;
    std::size_t count = 0;
    // Counts only the known verdict names, so unknown extra keys do no harm, while an object with
    // both ready and expired counts 2 and is refused.
    for (const auto &[verdict, name] : kVerdicts.entries()) {
        if (!o.contains(std::string(name))) continue;
        ++count;
        found = verdict;
    }
    // This also guarantees that found is set before it is dereferenced below.
    if (count != 1) throw json::DecodeError("Invalid number of keys found, expected one.");
    const std::string name(kVerdicts.word(*found));
    return CJ::at(name, [&] {
        const json::Json &body = CJ::object(o.at(name));
        CompanionExecutionEligibility out{*found, {}};
        if (*found == Verdict::consentRequired)
            out.missingScopes = CJ::getWith(body, "_0", consentScopesFromJson);
        return out;
    });
}

std::vector<CompanionConsentScope> CompanionRemoteRequest::requiredConsentScopes() const {
    switch (command.kind()) {
    case Kind::refreshAnalysis:
    case Kind::updateCircle:
        return {Scope::remoteControl};
    case Kind::coach:
        // std::get relies on kind() agreeing with the payload and throws bad_variant_access if
        // they differ. Every mode other than derivedOnly needs the message scope, so a mode added
        // later falls under the stricter rule.
        if (std::get<CompanionCoachRequest>(command.payload).contextMode ==
            CompanionCoachContextMode::derivedOnly)
            return {Scope::remoteControl, Scope::remoteCoach};
        return {Scope::remoteControl, Scope::remoteCoach, Scope::aiMessageContext};
    case Kind::disableCompanion:
        // Disabling needs derivedSync and not remoteControl, so it works without any remote scope
        // having been granted.
        return {Scope::derivedSync};
    }
    return {Scope::remoteControl}; // unreachable: every kind is handled above
}

// The first failing test decides, so an expired request that also lacks consent reports expired.
// Missing scopes are named only once versions and times have passed.
CompanionExecutionEligibility
CompanionRemoteRequest::executionEligibility(Date now,
                                             std::optional<std::int64_t> requiredDisclosureVersion) const {
    if (schemaVersion != currentSchemaVersion) return {Verdict::unsupportedSchema, {}};
    // Without a required version the test is skipped. Otherwise the versions must be equal, so a
    // higher one is refused as well.
    if (requiredDisclosureVersion && authorization.disclosureVersion != *requiredDisclosureVersion)
        return {Verdict::outdatedDisclosure, {}};
    // Lets the sender's clock run ahead by up to and including allowedClockSkew. The expiry test
    // below has no such allowance.
    if (createdAt > now.adding(allowedClockSkew)) return {Verdict::invalidTiming, {}};
    // Has to be tested on its own: a negative lifetime would pass the maximumTTL limit below.
    if (!(expiresAt > createdAt)) return {Verdict::invalidTiming, {}};
    // A lifetime of exactly maximumTTL is still accepted.
    if (expiresAt.since(createdAt) > maximumTTL) return {Verdict::invalidTiming, {}};
    // The request is already expired at the very instant of expiresAt.
    if (!(now < expiresAt)) return {Verdict::expired, {}};
    std::vector<CompanionConsentScope> missing;
    // Gathers every missing scope, not just the first, in the order requiredConsentScopes lists
    // them. A derivedOnly coach request granted only remoteControl gives remoteCoach.
    for (CompanionConsentScope scope : requiredConsentScopes())
        if (!authorization.grants(scope)) missing.push_back(scope);
    if (!missing.empty()) return {Verdict::consentRequired, std::move(missing)};
    return {Verdict::ready, {}};
}

json::Json CompanionRemoteRequest::toJson(const DateCodec &dates) const {
    json::Json out = {{"schemaVersion", schemaVersion},
                      {"id", CJ::writeUUID(id)},
                      {"clientDeviceID", clientDeviceID},
                      {"createdAt", dates.encode(createdAt)},
                      {"expiresAt", dates.encode(expiresAt)},
                      {"command", command.toJson()},
                      {"authorization", authorization.toJson(dates)}};
    CJ::putOptional(out, "targetResponderDeviceID", targetResponderDeviceID);
    // Left out when there is no expected revision, not written as null.
    if (expectedSnapshotRevision) out["expectedSnapshotRevision"] = CJ::writeUUID(*expectedSnapshotRevision);
    return out;
}

CompanionRemoteRequest CompanionRemoteRequest::fromJson(const json::Json &value, const DateCodec &dates) {
    const json::Json &o = CJ::object(value);
    return {CJ::getInt(o, "schemaVersion"),
            CJ::getUUID(o, "id"),
            CJ::getString(o, "clientDeviceID"),
            CJ::optString(o, "targetResponderDeviceID"),
            CJ::getDate(o, "createdAt", dates),
            CJ::getDate(o, "expiresAt", dates),
            CJ::optUUID(o, "expectedSnapshotRevision"),
            CJ::getWith(o, "command", CompanionRemoteCommand::fromJson),
            CJ::getWith(o, "authorization", [&](const json::Json &authorization) {
                // The authorization carries a date and so needs the request's codec; the command
                // is decoded without one.
                return CompanionRequestAuthorization::fromJson(authorization, dates);
            })};
}

} // namespace brevane
