/*
 * Gathers bursts of changes into single firings: after a quiet spell, or once the first pending
 * change has waited for maxDelay.
 */
#include "Brevane/work/KivPollScheduler.hpp"

namespace brevane {

void KivPollScheduler::observeChange(Date at) {
    if (!firstPendingChangeAt) firstPendingChangeAt = at;
    lastChangeAt = at;
}

bool KivPollScheduler::shouldFire(Date now) {
    if (!firstPendingChangeAt || !lastChangeAt) return false;
    // Too early a call keeps the pending change, so a later one can still fire.
    if (lastFiredAt && now.since(*lastFiredAt) < minInterval) return false;
    const double sinceLast = now.since(*lastChangeAt);
    const double sinceFirst = now.since(*firstPendingChangeAt);
    if (!(quiet <= sinceLast || maxDelay <= sinceFirst)) return false;
    firstPendingChangeAt.reset();
    lastFiredAt = now;
    return true;
}

} // namespace brevane
