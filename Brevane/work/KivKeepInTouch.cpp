/*
 * Finds the people whose newest message is at least as old as their rule allows, and gives each
 * reminder a repeatable id. dueTouches builds that id with touchID and leaves out those the caller
 * already holds, so a reminder can return once a new period changes the id.
 */
#include "Brevane/work/KivKeepInTouch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "Brevane/foundation/Hash.hpp"

namespace brevane::KivKeepInTouch {

namespace {

std::int64_t wholeDays(Date since, Date now) {
    // Truncation drops part days: 2.9 days count as 2.
    return dates::clampToInt64(std::trunc(now.since(since) / kSecondsPerDay));
}

} // namespace

std::optional<std::int64_t> daysSinceTouch(const ContactThread &thread, Date now) {
    if (thread.messages.empty()) return std::nullopt;
    return std::max<std::int64_t>(0, wholeDays(thread.messages.back().date, now));
}

std::vector<Touch> dueTouches(const std::vector<Rule> &rules, const std::vector<ContactThread> &threads,
                              const std::set<std::string> &muted, const std::set<std::string> &existingIDs,
                              Date now, int cap) {
    std::unordered_map<std::string_view, const ContactThread *> byHandle;
    // The keys are views into threads, which must outlive the map. If a handle occurs twice, the
    // first thread wins.
    for (const ContactThread &thread : threads)
        byHandle.try_emplace(thread.handleID, &thread);

    std::set<std::string> settled;
    std::vector<Touch> touches;
    for (const Rule &rule : rules) {
        if (rule.quietDays < 1 || rule.handleIDs.empty()) continue;
        for (const std::string &handle : rule.handleIDs) {
            if (muted.count(handle) || settled.count(handle)) continue;
            auto found = byHandle.find(handle);
            if (found == byHandle.end() || found->second->messages.empty()) continue;
            const std::int64_t days = wholeDays(found->second->messages.back().date, now);
            if (days < 0 || days < rule.quietDays) continue;
            std::string id = touchID(rule.key, handle, rule.quietDays, now);
            if (!existingIDs.count(id)) touches.push_back(Touch{std::move(id), handle, rule.listName, days});
            // Settled even when the id already exists, so a later rule cannot remind of the same
            // person again in this call. A rule that is not yet due leaves the handle open for
            // later rules.
            settled.insert(handle);
        }
    }
    std::stable_sort(touches.begin(), touches.end(),
                     [](const Touch &a, const Touch &b) { return a.daysQuiet > b.daysQuiet; });
    // A negative cap becomes 0 before the cast, which would otherwise turn it into a huge size.
    touches.resize(std::min(touches.size(), static_cast<std::size_t>(std::max(cap, 0))));
    return touches;
}

std::string touchID(std::string_view key, std::string_view handleID, std::int64_t quietDays, Date now) {
    const std::int64_t epoch = dates::clampToInt64(std::trunc(now.unixSeconds()));
    constexpr std::int64_t day = 86'400;
    // A rhythm longer than the clock's range is one endless period.
    const std::int64_t period = quietDays > INT64_MAX / day ? 0 : epoch / (quietDays * day);
    std::string input(key);
    input += '|';
    input += handleID;
    input += '|';
    input += std::to_string(period);
    return std::string(kTouchIDPrefix) + fnv1a64Hex(input);
}

} // namespace brevane::KivKeepInTouch
