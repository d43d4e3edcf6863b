#pragma once
// The user's decisions and organising data ("work-decisions.json"): its records, its JSON
// form, its reading and writing, the rewrite of handles after person merges and the rule
// that files a reply-draft edit. Plain values and functions, no Qt; the application state
// owns the one live State on the main thread.
#include "Brevane/corpus/HandleRemap.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Files.hpp"
#include "Brevane/intelligence/KivManualTask.hpp"
#include "Brevane/intelligence/KivPhoneProactive.hpp"
#include "LumoraKivApp/lists/records/KivRelationshipGroup.hpp"
#include "LumoraKivApp/lists/records/KivSavedSmartList.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::KivDispositionStore {

struct Reminder {
    std::string id; // upper-case UUID text
    std::string handleID;
    std::string title;
    brevane::Date dueAt;
    brevane::Date createdAt;
    std::optional<brevane::Date> completedAt; // absent while open

    bool operator==(const Reminder &) const = default;
};

struct DraftRevision {
    std::string id; // upper-case UUID text
    std::string handleID;
    std::string goal;         // trimmed
    std::string proposedText; // trimmed
    std::string editedText;   // trimmed
    brevane::Date createdAt;

    bool operator==(const DraftRevision &) const = default;
};

// Members are in the file's key order. The default value is the empty state.
struct State {
    std::set<std::string> completedIDs; // work-item ids
    std::set<std::string> rejectedIDs;  // work-item ids
    std::map<std::string, brevane::Date> snoozedUntil;
    std::vector<Reminder> reminders;
    std::vector<brevane::KivManualTask> manualTasks;
    std::vector<KivRelationshipGroup> relationshipGroups;    // creation order
    std::map<std::string, std::string> primaryGroupByHandle; // handle -> group id (upper-case UUID)
    std::set<std::string> dismissedSuggestionIDs;
    std::vector<KivSavedSmartList> savedSmartLists;
    std::vector<DraftRevision> draftRevisions; // at most maxDraftRevisions after an insertion
    bool groupingOnboardingCompleted = false;
    bool calendarEnabled = false;
    std::optional<std::set<std::string>> calendarSelectedIDs; // absent: no selection stored
    // The user chose the stored selection (else the default rule made it and makes it again).
    // Stored beside the selection; a selection stored without it counts as chosen.
    bool calendarSelectionChosen = false;
    std::set<std::string> dismissedMergeProposalIDs;
    std::set<std::string> mutedHandles;
    std::map<std::string, std::int64_t> keepInTouch; // "person:"/"group:"/"list:" key -> days
    std::optional<std::string> userName;
    std::optional<std::string> userEmail;
    std::optional<std::string> userWorld; // a world id
    bool onboardingCompleted = false;
    bool deskCoachDismissed = false;
    std::optional<brevane::KivPhoneProactive::MorningBrief> morningBrief;

    // Moves handles from old to new after person merges: primary groups (a group the new
    // handle already had wins; else the first old handle met), muted handles, fixed list
    // members (in place, duplicates kept), reminders, draft revisions and manual tasks.
    // Work-item ids, "person:" keep-in-touch keys and everything else stay as they are.
    void remapHandles(const brevane::HandleRemap::Map &map);

    // Field-by-field; for checks that a state survives the file unchanged.
    bool operator==(const State &) const = default;
};

void to_json(nlohmann::ordered_json &out, const Reminder &reminder);
void from_json(const nlohmann::json &in, Reminder &reminder);
void to_json(nlohmann::ordered_json &out, const DraftRevision &revision);
void from_json(const nlohmann::json &in, DraftRevision &revision);

inline constexpr const char *kFileName = "work-decisions.json";
inline constexpr std::size_t maxDraftRevisions = 200;

std::filesystem::path fileURL(const std::filesystem::path &supportFolder);

// Compact JSON, keys in member order; the five optional keys are left out when absent.
std::string encode(const State &state);
// Tolerant at the top level (a missing or null key gives the default), strict below it:
// anything else the reader refuses throws json::DecodeError, and no part of the file is kept.
State decode(std::string_view bytes);

// The stored state; the empty state when the file is missing, unreadable or undecodable
// (the file then remembers it, so save() moves it aside before replacing it).
State load(brevane::StoredFile &file);
// Writes the whole state atomically (folder 0700, file 0600). Throws brevane::FileError;
// the file on disk is then unchanged. Returns where an unreadable file was moved first.
std::optional<std::filesystem::path> save(const State &state, brevane::StoredFile &file);

// Files the user's edit of a proposed reply draft: both texts trimmed; nothing happens when
// either is empty or they are equal. Beyond maxDraftRevisions the list is sorted oldest first
// and only the newest are kept. Returns whether the state changed (the caller then saves).
bool recordDraftRevision(State &state, std::string_view handleID, std::string_view goal,
                         std::string_view proposedText, std::string_view editedText, brevane::Date now,
                         std::string id);

} // namespace lumora::KivDispositionStore
