/*
 * Builds run budgets and converts budgets, jobs, statuses and trace events to and from JSON. A
 * budget made by the public constructor is raised to working minimums, while a decoded one goes
 * through unchecked and keeps its stored numbers, so saving and loading does not alter it. Each
 * writer has a reader that uses the same key strings, and a key renamed in one must be renamed in
 * the other. The readers first require an object, except the one for a status, which is a plain
 * string.
 */
#include "Brevane/agent/AgentRun.hpp"

#include "Brevane/foundation/Json.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace brevane {
namespace {

// Indexed by the numeric value of AgentRunStatus, so the order must match the enumerators:
// needsInput is 1 and so is its name. These strings are also the JSON form, so rewording one makes
// values already stored under the old name undecodable.
constexpr std::array<std::string_view, 5> kRunStatusNames = {"completed", "needsInput", "blocked",
                                                             "budgetExhausted", "failed"};

// Collects the array under the key in order, keeping duplicates.
std::vector<std::string> stringList(const nlohmann::json &j, const char *key) {
    std::vector<std::string> out;
    for (const auto &item : json::getArray(j, key))
        out.push_back(json::asString(item));
    return out;
}

} // namespace

// Only lower bounds are applied; large values pass unchanged. maxContextBytes is compared with the
// member compactAtBytes, already raised, which works because that member is declared earlier and
// members are initialized in declaration order: arguments 5000 and 8000 give 16000 for both. NaN
// needs its own test because std::max(NaN, 1.0) returns NaN, which would make every later
// comparison with the time limit false.
AgentRunBudget::AgentRunBudget(std::int64_t maxModelCalls_, std::int64_t maxToolCalls_,
                               std::int64_t maxToolRetries_, std::int64_t maxModelRetries_,
                               double maxWallClockSeconds_, std::int64_t maxAggregateTokens_,
                               std::int64_t maxOutputTokensPerCall_, std::int64_t compactAtBytes_,
                               std::int64_t maxContextBytes_, std::int64_t maxToolResultBytes_,
                               std::int64_t protectedRecentMessages_, std::int64_t maxStagnantTurns_)
    : maxModelCalls(std::max<std::int64_t>(maxModelCalls_, 1)),
      maxToolCalls(std::max<std::int64_t>(maxToolCalls_, 1)),
      maxToolRetries(std::max<std::int64_t>(maxToolRetries_, 0)),
      maxModelRetries(std::max<std::int64_t>(maxModelRetries_, 0)),
      maxWallClockSeconds(std::isnan(maxWallClockSeconds_) ? 1.0 : std::max(maxWallClockSeconds_, 1.0)),
      maxAggregateTokens(std::max<std::int64_t>(maxAggregateTokens_, 1000)),
      maxOutputTokensPerCall(std::max<std::int64_t>(maxOutputTokensPerCall_, 256)),
      compactAtBytes(std::max<std::int64_t>(compactAtBytes_, 16000)),
      maxContextBytes(std::max(maxContextBytes_, compactAtBytes)),
      maxToolResultBytes(std::max<std::int64_t>(maxToolResultBytes_, 1000)),
      protectedRecentMessages(std::max<std::int64_t>(protectedRecentMessages_, 2)),
      maxStagnantTurns(std::max<std::int64_t>(maxStagnantTurns_, 1)) {}

// The arguments are positional: 32 model calls, 64 tool calls, 2 retries of each kind, 600
// seconds, and so on in the header's order. All lie above the minimums, so none is changed.
AgentRunBudget AgentRunBudget::standard() {
    return AgentRunBudget(32, 64, 2, 2, 600.0, 1000000, 24576, 480000, 1200000, 48000, 8, 3);
}

AgentRunBudget AgentRunBudget::unchecked(std::int64_t maxModelCalls_, std::int64_t maxToolCalls_,
                                         std::int64_t maxToolRetries_, std::int64_t maxModelRetries_,
                                         double maxWallClockSeconds_, std::int64_t maxAggregateTokens_,
                                         std::int64_t maxOutputTokensPerCall_, std::int64_t compactAtBytes_,
                                         std::int64_t maxContextBytes_, std::int64_t maxToolResultBytes_,
                                         std::int64_t protectedRecentMessages_,
                                         std::int64_t maxStagnantTurns_) {
    // The private default constructor leaves the fields uninitialized, so each must be assigned
    // below; a field added to the struct needs a line here too. Most parameters share one type, so
    // swapped arguments would compile without complaint.
    AgentRunBudget b;
    b.maxModelCalls = maxModelCalls_;
    b.maxToolCalls = maxToolCalls_;
    b.maxToolRetries = maxToolRetries_;
    b.maxModelRetries = maxModelRetries_;
    b.maxWallClockSeconds = maxWallClockSeconds_;
    b.maxAggregateTokens = maxAggregateTokens_;
    b.maxOutputTokensPerCall = maxOutputTokensPerCall_;
    b.compactAtBytes = compactAtBytes_;
    b.maxContextBytes = maxContextBytes_;
    b.maxToolResultBytes = maxToolResultBytes_;
    b.protectedRecentMessages = protectedRecentMessages_;
    b.maxStagnantTurns = maxStagnantTurns_;
    return b;
}

void to_json(nlohmann::json &j, const AgentRunBudget &b) {
    j = nlohmann::json::object();
    j["maxModelCalls"] = b.maxModelCalls;
    j["maxToolCalls"] = b.maxToolCalls;
    j["maxToolRetries"] = b.maxToolRetries;
    j["maxModelRetries"] = b.maxModelRetries;
    j["maxWallClockSeconds"] = b.maxWallClockSeconds;
    j["maxAggregateTokens"] = b.maxAggregateTokens;
    j["maxOutputTokensPerCall"] = b.maxOutputTokensPerCall;
    j["compactAtBytes"] = b.compactAtBytes;
    j["maxContextBytes"] = b.maxContextBytes;
    j["maxToolResultBytes"] = b.maxToolResultBytes;
    j["protectedRecentMessages"] = b.protectedRecentMessages;
    j["maxStagnantTurns"] = b.maxStagnantTurns;
}

// Not a from_json overload, because nlohmann's usual hook fills a default-constructed object and
// that constructor is private here. C++ does not fix the order in which arguments are evaluated,
// so if several keys are bad, which one is reported first is not defined.
AgentRunBudget agentRunBudgetFromJSON(const nlohmann::json &j) {
    json::requireObject(j, "budget");
    return AgentRunBudget::unchecked(
        json::getInt(j, "maxModelCalls"), json::getInt(j, "maxToolCalls"), json::getInt(j, "maxToolRetries"),
        json::getInt(j, "maxModelRetries"), json::getDouble(j, "maxWallClockSeconds"),
        json::getInt(j, "maxAggregateTokens"), json::getInt(j, "maxOutputTokensPerCall"),
        json::getInt(j, "compactAtBytes"), json::getInt(j, "maxContextBytes"),
        json::getInt(j, "maxToolResultBytes"), json::getInt(j, "protectedRecentMessages"),
        json::getInt(j, "maxStagnantTurns"));
}

void to_json(nlohmann::json &j, const AgentJobState &job) {
    j = nlohmann::json::object();
    j["goal"] = job.goal;
    j["successCriteria"] = job.successCriteria;
    j["plan"] = job.plan;
    // The set is copied to a vector and written as an array in ascending order, whatever order the
    // indexes were added in.
    j["completedPlanIndexes"] = nlohmann::json(
        std::vector<std::int64_t>(job.completedPlanIndexes.begin(), job.completedPlanIndexes.end()));
    j["unresolvedQuestions"] = job.unresolvedQuestions;
}

void from_json(const nlohmann::json &j, AgentJobState &job) {
    json::requireObject(j, "job");
    job.goal = json::getString(j, "goal");
    job.successCriteria = stringList(j, "successCriteria");
    job.plan = stringList(j, "plan");
    // The other fields are overwritten by assignment, but insert only adds, so without this a
    // reused job would keep its old indexes.
    job.completedPlanIndexes.clear();
    // Duplicates collapse in the set: [2,0,2] becomes {0,2} and is written back as [0,2]. Indexes
    // are not compared with the length of the plan.
    for (const auto &item : json::getArray(j, "completedPlanIndexes"))
        job.completedPlanIndexes.insert(json::asInt(item));
    job.unresolvedQuestions = stringList(j, "unresolvedQuestions");
}

// The view points at a string literal, so it stays valid for the whole program. A number cast to
// the enum from outside its five values makes at() throw std::out_of_range.
std::string_view rawValue(AgentRunStatus status) {
    return kRunStatusNames.at(static_cast<std::size_t>(status));
}

// Inverse of rawValue: the position of the matching name is the enum value. "needsInput" gives 1,
// while "needs_input" or "Completed" gives nullopt.
std::optional<AgentRunStatus> agentRunStatus(std::string_view raw) {
    for (std::size_t i = 0; i < kRunStatusNames.size(); ++i)
        if (kRunStatusNames[i] == raw) return static_cast<AgentRunStatus>(i);
    return std::nullopt;
}

void to_json(nlohmann::json &j, AgentRunStatus status) { j = std::string(rawValue(status)); }

void from_json(const nlohmann::json &j, AgentRunStatus &status) {
    // A value that is not a string is treated like an unknown name, so both end in DecodeError and
    // not in nlohmann's own type error. The target is assigned only after the check and keeps its
    // old value on failure.
    auto value = j.is_string() ? agentRunStatus(j.get<std::string>()) : std::nullopt;
    if (!value) throw json::DecodeError("unknown run status");
    status = *value;
}

void to_json(nlohmann::json &j, const AgentTraceEvent &event) {
    j = nlohmann::json::object();
    j["sequence"] = event.sequence;
    j["kind"] = event.kind;
    j["detail"] = event.detail;
    j["elapsedMilliseconds"] = event.elapsedMilliseconds;
    // When there is no measurement the key is left out, not written as null.
    if (event.contextBytes) j["contextBytes"] = *event.contextBytes;
}

void from_json(const nlohmann::json &j, AgentTraceEvent &event) {
    json::requireObject(j, "trace event");
    event.sequence = json::getInt(j, "sequence");
    event.kind = json::getString(j, "kind");
    event.detail = json::getString(j, "detail");
    event.elapsedMilliseconds = json::getInt(j, "elapsedMilliseconds");
    // Assigned even when the result is empty, so a reused event does not keep an earlier
    // measurement.
    event.contextBytes = json::optInt(j, "contextBytes");
}

} // namespace brevane
