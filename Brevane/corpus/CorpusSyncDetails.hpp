#pragma once
// What one sync reports back: counts, and the corpus's own ids of the conversations it touched.
#include <cstdint>
#include <set>

namespace brevane {

struct CorpusSyncResult {
    std::int64_t insertedMessages = 0; // rows the corpus holds after minus before
    std::int64_t seenMessages = 0;     // batch messages written (inserted or updated)
    bool operator==(const CorpusSyncResult &) const = default;
};

struct CorpusSyncDetails {
    CorpusSyncResult result;
    std::set<std::int64_t> affectedConversationIDs;
    // Batch messages skipped because their date lies outside the range a corpus time can hold
    // (not written, not seen); the watermark moves past them all the same.
    std::int64_t undatedMessages = 0;
};

} // namespace brevane
