/*
 * Each measure walks the list once and looks at neighbouring pairs, taking the time between them
 * and whether the sender changed. The thresholds in the header decide whether a pair is a reply, a
 * new conversation or a double text. The medians and rates are built on those lists and counts,
 * and give none when there is nothing to measure.
 */
#include "Brevane/reports/Metrics.hpp"

#include <algorithm>

namespace brevane::Metrics {

// Takes its own copy, so sorting leaves the caller's order intact. 10, 20, 40 gives 20; 10, 20,
// 40, 100 gives 30.
std::optional<double> median(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n % 2 == 1) return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) * 0.5;
}

std::vector<double> replyGaps(const std::vector<RawMessage> &messages, bool fromMe) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < messages.size(); ++i) {
        const RawMessage &previous = messages[i - 1], &next = messages[i];
        // A reply is timed from the last message before the sender changed: mine at 0 and 60
        // seconds, theirs at 90, gives a gap of 30.
        if (previous.isFromMe == next.isFromMe || next.isFromMe != fromMe) continue;
        const double gap = next.date.since(previous.date);
        if (gap <= kReplyWindowSeconds) gaps.push_back(gap);
    }
    return gaps;
}

std::optional<double> medianReplySeconds(const std::vector<RawMessage> &messages, bool fromMe) {
    return median(replyGaps(messages, fromMe));
}

std::optional<double> myInitiationRate(const std::vector<RawMessage> &messages) {
    if (messages.empty()) return std::nullopt;
    // The first message has no predecessor and counts as a start, so the division below never has
    // a zero divisor.
    std::int64_t starts = 1;
    std::int64_t mine = messages.front().isFromMe ? 1 : 0;
    for (std::size_t i = 1; i < messages.size(); ++i) {
        const RawMessage &previous = messages[i - 1], &next = messages[i];
        const double gap = next.date.since(previous.date);
        // A change of sender after a long but not day-long silence is a late reply.
        const bool start = gap > kNewConversationSeconds &&
                           (gap > kReplyWindowSeconds || next.isFromMe == previous.isFromMe);
        // After five hours of silence a second message from the same sender is a start, an answer
        // is not; after 25 hours both are.
        if (!start) continue;
        ++starts;
        if (next.isFromMe) ++mine;
    }
    return static_cast<double>(mine) / static_cast<double>(starts);
}

std::int64_t myDoubleTextCount(const std::vector<RawMessage> &messages) {
    std::int64_t count = 0;
    for (std::size_t i = 1; i < messages.size(); ++i) {
        const RawMessage &previous = messages[i - 1], &next = messages[i];
        if (!previous.isFromMe || !next.isFromMe) continue;
        const double gap = next.date.since(previous.date);
        // The upper limit equals the silence that can start a conversation, so one pair never
        // counts as both.
        if (gap > kDoubleTextMinSeconds && gap <= kDoubleTextMaxSeconds) ++count;
    }
    return count;
}

std::optional<double> myDoubleTextRate(const std::vector<RawMessage> &messages) {
    const auto mine =
        std::count_if(messages.begin(), messages.end(), [](const RawMessage &m) { return m.isFromMe; });
    if (mine == 0) return std::nullopt;
    return static_cast<double>(myDoubleTextCount(messages)) / static_cast<double>(mine);
}

std::vector<std::vector<RawMessage>> sessions(const std::vector<RawMessage> &messages, double gap) {
    std::vector<std::vector<RawMessage>> result;
    if (messages.empty()) return result;
    std::vector<RawMessage> open{messages.front()};
    for (std::size_t i = 1; i < messages.size(); ++i) {
        if (messages[i].date.since(open.back().date) > gap) {
            result.push_back(std::move(open));
            // A moved-from vector has unspecified contents, so it is emptied before the next
            // session fills it.
            open.clear();
        }
        open.push_back(messages[i]);
    }
    result.push_back(std::move(open));
    return result;
}

} // namespace brevane::Metrics
