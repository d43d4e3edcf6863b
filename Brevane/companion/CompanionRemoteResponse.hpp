#pragma once
// The responder's answers to a remote request: where it stands, and once it has ended, a result
// (refreshed snapshot, coaching answer, updated circle, companion off) or a failure. The record
// does not test that result, failure and status agree. Plain values; thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Brevane/companion/CompanionRemoteRequest.hpp"

namespace brevane {

enum class CompanionRemoteStatus {
    queued,
    waitingForMac,
    accepted,
    running,
    succeeded,
    denied,
    failed,
    expired,
    cancelled
};

std::string_view word(CompanionRemoteStatus status);                               // "waiting_for_mac"
std::optional<CompanionRemoteStatus> companionRemoteStatus(std::string_view word); // exact
bool isTerminal(CompanionRemoteStatus status); // succeeded, denied, failed, expired, cancelled

struct CompanionReplyOption {
    std::string id; // UUID, upper-case
    std::string draft;
    std::optional<std::string> note;

    bool operator==(const CompanionReplyOption &) const = default;

    json::Json toJson() const;
    static CompanionReplyOption fromJson(const json::Json &value);
};

struct CompanionCoachResult {
    std::string answer;
    std::vector<CompanionReplyOption> replyOptions;
    std::vector<std::string> evidenceActions;
    CompanionCoachContextMode contextMode = CompanionCoachContextMode::derivedOnly;

    bool operator==(const CompanionCoachResult &) const = default;

    json::Json toJson() const;
    static CompanionCoachResult fromJson(const json::Json &value);
};

// {"kind": "refreshed" | "coached" | "circleUpdated" | "companionDisabled"} with
// "snapshotRevision" or "coach" where the kind carries one.
struct CompanionRemoteResult {
    struct Refreshed {
        std::string snapshotRevision; // UUID, upper-case
        bool operator==(const Refreshed &) const = default;
    };
    struct CircleUpdated {
        std::string snapshotRevision; // UUID, upper-case
        bool operator==(const CircleUpdated &) const = default;
    };
    struct CompanionDisabled {
        bool operator==(const CompanionDisabled &) const = default;
    };
    std::variant<Refreshed, CompanionCoachResult, CircleUpdated, CompanionDisabled> payload;

    bool operator==(const CompanionRemoteResult &) const = default;

    json::Json toJson() const;
    static CompanionRemoteResult fromJson(const json::Json &value);
};

struct CompanionRemoteFailure {
    enum class Code {
        consentRequired,
        macUnavailable,
        staleSnapshot,
        aiUnavailable,
        rateLimited,
        unsupportedSchema,
        invalidRequest,
        internalError
    };

    Code code = Code::internalError;
    std::string userMessage;
    bool retryable = false; // the builder's choice, not the code's

    bool operator==(const CompanionRemoteFailure &) const = default;

    static std::string_view word(Code code);                        // "rate_limited"
    static std::optional<Code> codeFromWord(std::string_view word); // exact

    json::Json toJson() const;
    static CompanionRemoteFailure fromJson(const json::Json &value);
};

struct CompanionRemoteResponse {
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    std::string requestID; // UUID, upper-case
    CompanionRemoteStatus status = CompanionRemoteStatus::queued;
    Date updatedAt;
    std::optional<std::string> responderDeviceID;
    std::optional<CompanionRemoteResult> result;
    std::optional<CompanionRemoteFailure> failure;

    bool operator==(const CompanionRemoteResponse &) const = default;

    json::Json toJson(const DateCodec &dates = {}) const;
    static CompanionRemoteResponse fromJson(const json::Json &value, const DateCodec &dates = {});
};

} // namespace brevane
