#pragma once
// The texts the agent loops write for the model: operating contracts, control tools, compaction
// summaries, reminders and the answers to calls the loops settle themselves. Kept apart from
// the logic so they read as prose; every byte counts (tests and stored conversations hold them).
#include <array>
#include <string_view>

namespace brevane::AgentPrompts {

// ---- Both loops ----
// A call whose executor failed, or that a crash left without an outcome.
extern const std::string_view toolDidNotRun;
// A call whose input nests past the bound; it is not read.
extern const std::string_view tooDeepInput;
// A call naming no offered tool: before and after the name.
extern const std::string_view unknownToolBefore;
extern const std::string_view unknownToolAfter;
// Compaction keeps the user's request after this label, cut to a bounded length and
// marked with compactedRequestCut.
extern const std::string_view compactedRequestLabel;
extern const std::string_view compactedRequestCut;

// ---- Lean loop ----
// Appended to the domain prompt, then the granted capabilities and the scope.
extern const std::string_view loopOperatingText;
extern const std::string_view loopNoCapability;
extern const std::string_view loopDefaultScope;
// The "stop" tool.
extern const std::string_view loopStopDescription;
extern const std::string_view loopStopSchema;
// The condensed message that replaces older turns, in its order.
extern const std::string_view loopCompactedHeading;
extern const std::string_view loopEvidenceLabel;
extern const std::string_view loopReceiptsLabel;
// A call of a capability the run lacks: then the capability and ".".
extern const std::string_view loopNotAuthorized;
// After a tool result cut to its limit.
extern const std::string_view loopTruncated;

// ---- Checkpointed runtime ----
// Appended to the domain prompt, then the granted capabilities and the scope.
extern const std::string_view runtimeContract;
extern const std::string_view runtimeNoCapability;
extern const std::string_view runtimeDefaultScope;
// The control tools.
extern const std::string_view updateJobDescription;
extern const std::string_view updateJobSchema;
extern const std::string_view finishDescription;
extern const std::string_view finishSchema;
// Heads the user's texts added while a run works.
extern const std::string_view steeringPrefix;
// The success criteria of a new job, in order.
extern const std::array<std::string_view, 3> defaultCriteria;
// Follows a reply without tool use.
extern const std::string_view reminder;
// Ends the results of a turn that made no progress.
extern const std::string_view progressGuard;
// A call past the tool-call budget.
extern const std::string_view skippedAtBudget;
// A finish call beside others.
extern const std::string_view finishAlone;
// A side-effecting call under way (status blocked), kept until its outcome is saved.
extern const std::string_view pendingCall;
// After a text cut to its byte limit.
extern const std::string_view truncationMarker;
// The state message that replaces older turns.
extern const std::string_view compactedHeading;
extern const std::string_view compactedClosingLine;

} // namespace brevane::AgentPrompts
