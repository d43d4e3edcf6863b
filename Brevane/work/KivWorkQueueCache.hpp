#pragma once
// The work-analysis cache: one fingerprint per conversation and the last discovery's items,
// kept in "work-intelligence-cache.json" so unchanged conversations are not sent again and a
// grown conversation is cut to the window the model needs. Stateless apart from the file;
// the owner calls load and save from one thread.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/ContactThread.hpp"
#include "Brevane/work/KivWorkQueue.hpp"

namespace brevane::KivWorkQueueCache {

using Fingerprints = std::map<std::string, std::string>; // handle -> "count|unixSeconds|bytes"

struct ConversationCursor {
    std::int64_t messageCount = 0;
    Date latestMessageDate;
    std::int64_t latestTextByteCount = 0;
    bool operator==(const ConversationCursor &) const = default;
};

struct AnalysisWindow {
    std::vector<RawMessage> messages;                  // oldest first
    std::optional<std::int64_t> newEvidenceStartIndex; // absent: the whole window is new
    bool operator==(const AnalysisWindow &) const = default;
};

struct Snapshot {
    Fingerprints fingerprints;
    std::vector<KivWorkQueue::Item> items;
};

inline constexpr int kVersion = 1;
inline constexpr std::size_t kMaxStoredItems = 80;

std::string fingerprint(const ContactThread &thread);
// One entry per handle; with two threads of one handle the later one wins.
Fingerprints fingerprints(const std::vector<ContactThread> &threads);
// Handles of `current` whose fingerprint differs from (or is missing in) `previous`.
std::set<std::string> changedHandleIDs(const Fingerprints &current, const Fingerprints &previous);
std::optional<ConversationCursor> cursor(std::string_view fingerprint);
// The previous message count when the conversation only grew at its end.
std::optional<std::int64_t> appendedAfterMessageCount(std::string_view current, std::string_view previous);
AnalysisWindow analysisWindow(const std::vector<RawMessage> &messages,
                              std::optional<std::int64_t> appendedAfterMessageCount,
                              std::int64_t contextCount, std::int64_t fullScanLimit);
bool acceptsNewTaskAnchor(std::int64_t anchor, std::optional<std::int64_t> newEvidenceStartIndex);

std::filesystem::path fileURL(const std::optional<std::filesystem::path> &directory);
// nullopt for a missing, undecodable or other-version file.
std::optional<Snapshot> load(Date now, const std::optional<std::filesystem::path> &directory);
// Keeps the first 80 items. Silent on failure; an undecodable file is moved aside first.
void save(const Fingerprints &fingerprints, const std::vector<KivWorkQueue::Item> &items,
          const std::optional<std::filesystem::path> &directory);

} // namespace brevane::KivWorkQueueCache
