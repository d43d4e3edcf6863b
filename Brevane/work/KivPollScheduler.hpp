#pragma once
// Debounce of source-database changes: fire once changes have been quiet for a while or the
// first has waited long enough, never sooner than a minimum interval after the last firing.
// A plain value without locks; its owner uses it from one thread.
#include <optional>

#include "Brevane/foundation/Date.hpp"

namespace brevane {

struct KivPollScheduler {
    double quiet = 0;                         // seconds without a new change before firing
    double maxDelay = 0;                      // seconds the first pending change may wait
    double minInterval = 0;                   // seconds between two firings
    std::optional<Date> firstPendingChangeAt; // absent when nothing is pending
    std::optional<Date> lastChangeAt;         // survives firings
    std::optional<Date> lastFiredAt;

    KivPollScheduler(double quiet_, double maxDelay_, double minInterval_)
        : quiet(quiet_), maxDelay(maxDelay_), minInterval(minInterval_) {}

    void observeChange(Date at);
    // True when a refresh should start now; records the firing.
    bool shouldFire(Date now);
    bool hasPendingChange() const { return firstPendingChangeAt.has_value(); }
};

} // namespace brevane
