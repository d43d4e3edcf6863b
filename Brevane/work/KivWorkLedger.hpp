#pragma once
// The work ledger: the durable memory of every work item ever shown, so finished or dismissed
// work never comes back and open work keeps one identity across analyses; plus the title
// matching that decides everywhere whether two titles name the same obligation.
// Stateless: the application owns the array of entries and passes it in. Every function is a
// pure computation except load and save, which the owner calls from one thread.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Brevane/foundation/Date.hpp"
#include "Brevane/work/KivWorkQueue.hpp"

namespace brevane::KivWorkLedger {

enum class Status { open, done, dismissed, snoozed };

std::string_view rawValue(Status status);
std::optional<Status> statusFromRaw(std::string_view raw);
inline bool isLive(Status s) { return s == Status::open || s == Status::snoozed; }
inline bool isClosed(Status s) { return !isLive(s); }

struct Entry {
    std::string id; // not unique: rules take the first entry of an id in ledger order
    KivWorkQueue::Kind kind = KivWorkQueue::Kind::reply;
    std::string handleID;
    std::string title;
    std::string titleKey; // always titleKey(title)
    Date anchorDate;      // the evidence message's date
    Status status = Status::open;
    Date statusAt;
    std::optional<std::string> revivedFrom; // id of the closed entry this one reopens

    Entry() = default;
    Entry(std::string id, KivWorkQueue::Kind kind, std::string handleID, std::string title, Date anchorDate,
          Status status, Date statusAt, std::optional<std::string> revivedFrom);
    Entry(const KivWorkQueue::Item &item, Status status, Date statusAt,
          std::optional<std::string> revivedFrom);

    bool operator==(const Entry &) const = default;
};

// An open reminder scheduled from a work item; never stored by the ledger.
struct ScheduledHold {
    std::string title;
    std::string titleKey;
    std::string handleID;
    Date dueAt;

    ScheduledHold() = default;
    ScheduledHold(std::string title, std::string handleID, Date dueAt);
    bool operator==(const ScheduledHold &) const = default;
};

inline constexpr double matchBar = 0.6;

// Lower-cased runs of letters and numbers, "lumora kiv" read as "platform", aliases applied,
// stop words removed.
std::set<std::string> tokens(std::string_view title);
std::string titleKey(std::string_view title);
// Token-set Jaccard similarity; 0 when either title has no tokens.
double similarity(std::string_view a, std::string_view b);
// The same over token sets already taken (for callers comparing one title with many).
double similarity(const std::set<std::string> &a, const std::set<std::string> &b);
bool sameObligation(std::string_view a, std::string_view b);

// "work-ledger.json" in `directory`, or in the support folder when none is given.
std::filesystem::path fileURL(const std::optional<std::filesystem::path> &directory);
// Never fails: a missing or undecodable file reads as an empty ledger.
std::vector<Entry> load(const std::optional<std::filesystem::path> &directory);
// Never reports failure. An undecodable file on disk is moved aside before being replaced.
void save(const std::vector<Entry> &entries, const std::optional<std::filesystem::path> &directory);

// Codec of the file (exposed for the stores that embed it and for tests).
std::string encode(const std::vector<Entry> &entries);
std::vector<Entry> decode(std::string_view bytes); // throws json::DecodeError

struct Outcome {
    std::set<std::string> suppressedIDs;
    std::map<std::string, std::string> migratedIDs; // fresh id -> the entry's previous id
    std::map<std::string, std::string> revivedIDs;  // fresh id -> the closed entry's id
    std::vector<Entry> entries;
    bool operator==(const Outcome &) const = default;
};

struct DecisionOutcome {
    std::set<std::string> affectedIDs;
    std::vector<Entry> entries;
    bool operator==(const DecisionOutcome &) const = default;
};

Outcome reconcile(const std::vector<KivWorkQueue::Item> &fresh, std::vector<Entry> entries,
                  const std::set<std::string> &completedIDs, const std::set<std::string> &rejectedIDs,
                  const std::vector<ScheduledHold> &scheduled, Date now);

// `status` is done or dismissed.
DecisionOutcome closing(const KivWorkQueue::Item &item, Status status,
                        const std::vector<KivWorkQueue::Item> &liveItems, std::vector<Entry> entries,
                        Date at);

std::vector<KivWorkQueue::Item> mergingIncremental(const std::vector<KivWorkQueue::Item> &fresh,
                                                   const std::vector<KivWorkQueue::Item> &carried,
                                                   const std::set<std::string> &resolvedItemIDs);

// Drops closed entries older than 90 days, then keeps at most 600 (live first, newest first).
std::vector<Entry> prune(std::vector<Entry> entries, Date now);

bool permitsStaleAnchor(std::string_view title, std::string_view handleID, const std::vector<Entry> &entries);

// The ledger section of the work-discovery prompt; nullopt when there is nothing to say.
std::optional<std::string> digest(const std::vector<Entry> &entries,
                                  const std::vector<ScheduledHold> &scheduled, Date now, int limit);

} // namespace brevane::KivWorkLedger
