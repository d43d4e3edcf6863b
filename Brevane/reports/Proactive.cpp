/*
 * Filters the priority inbox's candidates down to the first that passes all the tests and builds a
 * sentence and a coach request from it. The candidate limit applies before these tests, so a
 * suitable person further down the inbox is not found.
 */
#include "Brevane/reports/Proactive.hpp"

#include <algorithm>
#include <set>

#include "Brevane/foundation/EnumWords.hpp"
#include "Brevane/reports/Figures.hpp"
#include "Brevane/work/PriorityInbox.hpp"

namespace brevane::Proactive {

namespace {
constexpr EnumWords kKinds{std::array{std::pair{Insight::Kind::waiting, std::string_view("waiting")}}};
}

std::string_view kindWord(Insight::Kind kind) { return kKinds.word(kind); }

std::optional<Insight::Kind> kindFromWord(std::string_view word) { return kKinds.value(word); }

std::vector<Insight> detect(const std::vector<ContactThread> &threads,
                            const std::vector<std::string> &topHandles,
                            const std::function<std::string(const std::string &)> &resolveName,
                            const Calendar & /*calendar*/, Date now) {
    // Only the first fifteen handles count. The set drops their ranking, so among top people the
    // inbox's order decides.
    const std::set<std::string> top(topHandles.begin(),
                                    topHandles.begin() +
                                        static_cast<std::ptrdiff_t>(std::min(topHandles.size(), kTopPeople)));
    if (top.empty()) return {};
    for (const PriorityInbox::Item &item : PriorityInbox::candidates(threads, now, kCandidates)) {
        // The negated comparison also skips a wait of NaN. A question mark anywhere in the last
        // message is enough.
        if (!top.count(item.handleID) || !(item.waitingHours >= kMinimumWaitHours) ||
            item.lastMessage.text.find('?') == std::string::npos)
            continue;
        const std::string name = resolveName(item.handleID);
        return {Insight{Insight::Kind::waiting, item.handleID,
                        name + " has been waiting " + age(item.waitingHours) + " on a reply.",
                        "Help me reply to " + name}};
    }
    return {};
}

std::string age(double hours) {
    // 47.9 gives "47 hours"; 71 divided by 24 is 2.96 and gives "2 days".
    if (hours < 48) return std::to_string(Figures::truncated(hours).value_or(0)) + " hours";
    return std::to_string(Figures::truncated(hours / 24).value_or(0)) + " days";
}

} // namespace brevane::Proactive
