/*
 * Turns the responder's answers into JSON and back, with enum values travelling as fixed words
 * from constexpr tables. Encoding starts at the response, which calls toJson on its result or
 * failure when one is present; a coach result goes on to its reply options. Decoding walks the
 * same tree and hands each nested value to its own type's fromJson. Those functions return brace
 * lists that fill the structs by position, so the reads must follow the member order in the
 * header, whatever order the JSON keys have.
 */
#include "Brevane/companion/CompanionRemoteResponse.hpp"

namespace brevane {

namespace CJ = JsonFields;

namespace {
using Status = CompanionRemoteStatus;
using Code = CompanionRemoteFailure::Code;

// word(), companionRemoteStatus() and the response decoder share this table, so the two directions
// cannot drift apart. The strings are the JSON format itself: change one and answers written with
// the old word no longer match that status.
constexpr EnumWords kStatuses{std::array{
    std::pair{Status::queued, std::string_view("queued")},
    std::pair{Status::waitingForMac, std::string_view("waiting_for_mac")},
    std::pair{Status::accepted, std::string_view("accepted")},
    std::pair{Status::running, std::string_view("running")},
    std::pair{Status::succeeded, std::string_view("succeeded")},
    std::pair{Status::denied, std::string_view("denied")},
    std::pair{Status::failed, std::string_view("failed")},
    std::pair{Status::expired, std::string_view("expired")},
    std::pair{Status::cancelled, std::string_view("cancelled")},
}};
constexpr EnumWords kCodes{std::array{
    std::pair{Code::consentRequired, std::string_view("consent_required")},
    std::pair{Code::macUnavailable, std::string_view("mac_unavailable")},
    std::pair{Code::staleSnapshot, std::string_view("stale_snapshot")},
    std::pair{Code::aiUnavailable, std::string_view("ai_unavailable")},
    std::pair{Code::rateLimited, std::string_view("rate_limited")},
    std::pair{Code::unsupportedSchema, std::string_view("unsupported_schema")},
    std::pair{Code::invalidRequest, std::string_view("invalid_request")},
    std::pair{Code::internalError, std::string_view("internal_error")},
}};
// The result kinds, in the order of CompanionRemoteResult::payload.
enum class ResultKind { refreshed, coached, circleUpdated, companionDisabled };
// The enumerator order matters as well as the words, because toJson casts the variant index
// straight to ResultKind. A new payload alternative needs its enumerator at the same position and
// a pair here.
constexpr EnumWords kResultKinds{std::array{
    std::pair{ResultKind::refreshed, std::string_view("refreshed")},
    std::pair{ResultKind::coached, std::string_view("coached")},
    std::pair{ResultKind::circleUpdated, std::string_view("circleUpdated")},
    std::pair{ResultKind::companionDisabled, std::string_view("companionDisabled")},
}};
} // namespace

std::string_view word(CompanionRemoteStatus status) { return kStatuses.word(status); }
std::optional<CompanionRemoteStatus> companionRemoteStatus(std::string_view word) {
    return kStatuses.value(word);
}

// The four remaining statuses (queued, waitingForMac, accepted, running) give false. A status
// added later also counts as still in progress until it is named here, and the compiler will not
// point that out.
bool isTerminal(CompanionRemoteStatus status) {
    return status == Status::succeeded || status == Status::denied || status == Status::failed ||
           status == Status::expired || status == Status::cancelled;
}

json::Json CompanionReplyOption::toJson() const {
    json::Json out = {{"id", CJ::writeUUID(id)}, {"draft", draft}};
    CJ::putOptional(out, "note", note);
    return out;
}

// The order is id, draft, note as declared. All three are strings, so swapping the first two reads
// would still compile and would put the draft text in the id.
CompanionReplyOption CompanionReplyOption::fromJson(const json::Json &value) {
    const json::Json &o = CJ::object(value);
    return {CJ::getUUID(o, "id"), CJ::getString(o, "draft"), CJ::optString(o, "note")};
}

json::Json CompanionCoachResult::toJson() const {
    return {{"answer", answer},
            {"replyOptions", CJ::writeList(replyOptions, [](const auto &option) { return option.toJson(); })},
            {"evidenceActions", evidenceActions},
            {"contextMode", std::string(word(contextMode))}};
}

CompanionCoachResult CompanionCoachResult::fromJson(const json::Json &value) {
    const json::Json &o = CJ::object(value);
    return {CJ::getString(o, "answer"), CJ::getListWith(o, "replyOptions", CompanionReplyOption::fromJson),
            CJ::getStringList(o, "evidenceActions"), CJ::getWith(o, "contextMode", coachContextModeFromJson)};
}

json::Json CompanionRemoteResult::toJson() const {
    // The kind comes from the position of the held alternative: a CircleUpdated payload has index
    // 2, which casts to ResultKind::circleUpdated and is written as "circleUpdated".
    json::Json out = {{"kind", std::string(kResultKinds.word(static_cast<ResultKind>(payload.index())))}};
    // std::get_if gives null unless that alternative is held, so at most one of these three
    // branches adds a key. A disabled companion matches none of them and is written as its kind
    // alone.
    if (const auto *refreshed = std::get_if<Refreshed>(&payload))
        out["snapshotRevision"] = CJ::writeUUID(refreshed->snapshotRevision);
    if (const auto *updated = std::get_if<CircleUpdated>(&payload))
        out["snapshotRevision"] = CJ::writeUUID(updated->snapshotRevision);
    if (const auto *coach = std::get_if<CompanionCoachResult>(&payload)) out["coach"] = coach->toJson();
    return out;
}

CompanionRemoteResult CompanionRemoteResult::fromJson(const json::Json &value) {
    const json::Json &o = CJ::object(value);
    // The kind is read first and decides which other key is looked at. A "coach" key beside
    // "refreshed", for example, is ignored.
    switch (CJ::getWord(o, "kind", kResultKinds)) {
    case ResultKind::refreshed:
        return {Refreshed{CJ::getUUID(o, "snapshotRevision")}};
    case ResultKind::coached:
        return {CJ::getWith(o, "coach", CompanionCoachResult::fromJson)};
    case ResultKind::circleUpdated:
        return {CircleUpdated{CJ::getUUID(o, "snapshotRevision")}};
    case ResultKind::companionDisabled:
        return {CompanionDisabled{}};
    }
    return {CompanionDisabled{}}; // unreachable: every kind is handled above
}

std::string_view CompanionRemoteFailure::word(Code code) { return kCodes.word(code); }
std::optional<CompanionRemoteFailure::Code> CompanionRemoteFailure::codeFromWord(std::string_view word) {
    return kCodes.value(word);
}

json::Json CompanionRemoteFailure::toJson() const {
    // Inside this struct, word means the static member that takes a Code; it hides the namespace
    // functions of the same name.
    return {{"code", std::string(word(code))}, {"userMessage", userMessage}, {"retryable", retryable}};
}

CompanionRemoteFailure CompanionRemoteFailure::fromJson(const json::Json &value) {
    const json::Json &o = CJ::object(value);
    return {CJ::getWord(o, "code", kCodes), CJ::getString(o, "userMessage"), CJ::getBool(o, "retryable")};
}

json::Json CompanionRemoteResponse::toJson(const DateCodec &dates) const {
    json::Json out = {{"schemaVersion", schemaVersion},
                      {"requestID", CJ::writeUUID(requestID)},
                      {"status", std::string(word(status))},
                      {"updatedAt", dates.encode(updatedAt)}};
    CJ::putOptional(out, "responderDeviceID", responderDeviceID);
    // Both tests are independent, so a response holding a result and a failure writes both keys,
    // and a queued one with neither writes neither. Neither type contains a date, so the codec is
    // not passed on.
    if (result) out["result"] = result->toJson();
    if (failure) out["failure"] = failure->toJson();
    return out;
}

CompanionRemoteResponse CompanionRemoteResponse::fromJson(const json::Json &value, const DateCodec &dates) {
    const json::Json &o = CJ::object(value);
    // The version is returned as read, without comparing it to currentSchemaVersion. The date
    // codec must match the one used by the sender's toJson, or updatedAt will not come back as the
    // same moment.
    return {CJ::getInt(o, "schemaVersion"),
            CJ::getUUID(o, "requestID"),
            CJ::getWord(o, "status", kStatuses),
            CJ::getDate(o, "updatedAt", dates),
            CJ::optString(o, "responderDeviceID"),
            CJ::optWith(o, "result", CompanionRemoteResult::fromJson),
            CJ::optWith(o, "failure", CompanionRemoteFailure::fromJson)};
}

} // namespace brevane
