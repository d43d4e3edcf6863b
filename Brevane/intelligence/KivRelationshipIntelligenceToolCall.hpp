#pragma once
// The decoded input of every agent tool except query_corpus. Decoding is strict: one value of
// the wrong JSON type makes the whole input malformed; keys it does not declare are ignored.
// Plain value; thread-safe.
#include "Brevane/agent/Agent.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevane::KivRelationshipIntelligence {

// JSON keys are the member names as written. Executors apply their own defaults and bounds.
struct ToolCall {
    std::optional<std::string> person;
    std::optional<std::string> group;
    std::optional<std::string> terms;
    std::optional<std::string> from;
    std::optional<std::string> start;
    std::optional<std::string> end;
    std::optional<std::string> kind;
    std::optional<std::string> direction;
    std::optional<std::string> goal;
    std::optional<std::string> title;
    std::optional<std::string> task;
    std::optional<std::string> question;
    std::optional<std::string> note;
    std::optional<std::string> name;
    std::optional<std::string> definition;
    std::optional<std::vector<std::string>> people;
    std::optional<std::string> dueAt;
    std::optional<std::int64_t> cursor;
    std::optional<std::int64_t> messagesPerContact;
    std::optional<std::int64_t> activeWithinDays;
    std::optional<std::int64_t> quietForDays;
    std::optional<bool> hasOpenWork;
    std::optional<std::int64_t> limit;
    std::optional<std::string> body;
    std::optional<std::string> documentID;
    std::optional<std::string> instruction;
    std::optional<std::string> cadence;
    std::optional<std::int64_t> everyDays;
    std::optional<std::string> startAt;
    std::optional<std::string> taskID;
    std::optional<bool> enabled;
    std::optional<std::string> hour;
    std::optional<bool> includeWeekends;
    std::optional<std::string> operation;
    std::optional<std::string> entity;

    bool operator==(const ToolCall &) const = default;
};

// The tool use's input decoded; absent when it is not a JSON object or any declared key holds a
// value of the wrong type (null reads as absent). An integer is any number with an integral
// value that fits in 64 bits (5.0 counts, 5.5 and a quoted "5" do not).
std::optional<ToolCall> call(const Agent::ToolUse &use);

} // namespace brevane::KivRelationshipIntelligence
