/*
 * Filters in-memory message threads by sender, day and text, and returns copied hits or monthly
 * totals. Searching and counting both turn their terms into needles and go through one scan, which
 * hands matching messages to a callback; sampling walks the threads itself and applies the sender
 * test alone. Search and sampling collect pointers first and leave ordering, the limit and the
 * copying to a shared last step. The conversation window instead ranks one thread by distance from
 * a date. No state outlives a call.
 */
#include "Brevane/intelligence/CorpusTools.hpp"

#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace brevane::CorpusTools {
namespace {

// A decimal integer as the platform reads one: an optional sign, then ASCII digits only.
std::optional<std::int64_t> parseInteger(std::string_view piece) {
    std::size_t i = 0;
    bool negative = false;
    if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) {
        negative = piece[0] == '-';
        i = 1;
    }
    // Catches both an empty piece and a lone sign, which would otherwise read as 0.
    if (i == piece.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tested before multiplying, because signed overflow is undefined. The magnitude is held
        // to the positive maximum, so the most negative 64-bit value is refused too and the
        // negation below cannot overflow.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

bool passesSender(const RawMessage &message, std::string_view from) {
    if (from == "me") return message.isFromMe;
    if (from == "them") return !message.isFromMe;
    return true;
}

bool withinDays(const RawMessage &message, const std::optional<Date> &start, const std::optional<Date> &end) {
    if (start && message.date < *start) return false;
    // The end value is the start of its day, so a day's length is added and the comparison is
    // exclusive: a message exactly that much later is already out.
    if (end && !(message.date < end->adding(kSecondsPerDay))) return false;
    return true;
}

// Full Unicode lower-casing; ASCII text (most messages) takes the cheap path with the same result.
std::string lowered(const std::string &textValue) {
    // Read as unsigned, since a plain char may be signed and would then never reach 0x80. One such
    // byte sends the whole text to the Unicode routine.
    for (unsigned char c : textValue)
        if (c >= 0x80) return text::lower(textValue);
    std::string out(textValue);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Both sides must already be lower-cased. An empty needle would match every message, which is why
// needles() drops them.
bool containsAny(const std::string &lowered, const std::vector<std::string> &needleList) {
    for (const auto &needle : needleList)
        if (lowered.find(needle) != std::string::npos) return true;
    return false;
}

// A kept message before it becomes a hit: cheap to sort, copied out only when within the limit.
struct Kept {
    // Both pointers lead into the caller's threads, so a Kept must not outlive them or survive a
    // change to their vectors.
    const ContactThread *thread;
    const RawMessage *message;
};

// Newest first, stable; then cut to the limit.
std::vector<Hit> newestFirst(std::vector<Kept> kept, std::int64_t limit) {
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Kept &a, const Kept &b) { return a.message->date > b.message->date; });
    // The limit is raised to at least 0 before the cast; a negative one would otherwise become a
    // huge unsigned number and let everything through.
    const auto keep = std::min(kept.size(), static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)));
    std::vector<Hit> hits;
    hits.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i)
        hits.push_back(Hit{kept[i].message->date, kept[i].thread->handleID, kept[i].message->isFromMe,
                           kept[i].message->text});
    return hits;
}

// Visits every message that passes the sender filter, the day bounds and the needle test.
template <class F>
void scan(const std::vector<ContactThread> &threads, const std::vector<std::string> &needleList,
          std::string_view from, const std::optional<Date> &start, const std::optional<Date> &end,
          F &&visit) {
    for (const auto &thread : threads) {
        for (const auto &message : thread.messages) {
            // The cheap tests run first, so text is lower-cased only for messages that pass the
            // sender and the dates.
            if (!passesSender(message, from) || !withinDays(message, start, end)) continue;
            if (!containsAny(lowered(message.text), needleList)) continue;
            // Reached once per message however many needles it contains, so neither hits nor
            // counts are doubled.
            visit(thread, message);
        }
    }
}

} // namespace

// The dash is always a separator, never a minus sign. "2024--03-05" still gives three numbers
// because the empty piece is skipped, while "2024-03-05T10" leaves only 2024 and 3 and yields
// nothing.
std::optional<Date> parseDay(const std::optional<std::string> &textValue) {
    if (!textValue) return std::nullopt;
    std::vector<std::int64_t> numbers;
    for (const auto &piece : text::split(*textValue, "-")) {
        if (piece.empty()) continue;
        if (auto n = parseInteger(piece)) numbers.push_back(*n);
    }
    if (numbers.size() != 3) return std::nullopt;
    // Checked before the casts below, which would otherwise silently change a number too large for
    // an int.
    for (auto n : numbers)
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return std::nullopt;
    return dates::localDate(static_cast<int>(numbers[0]), static_cast<int>(numbers[1]),
                            static_cast<int>(numbers[2]));
}

std::vector<std::string> needles(const std::vector<std::string> &terms) {
    std::vector<std::string> out;
    for (const auto &term : terms) {
        std::string needle = text::trimSpaces(text::lower(term));
        if (!needle.empty()) out.push_back(std::move(needle));
    }
    return out;
}

std::vector<Hit> search(const std::vector<ContactThread> &threads, const std::vector<std::string> &terms,
                        std::string_view from, std::int64_t limit, std::optional<Date> start,
                        std::optional<Date> end) {
    const auto needleList = needles(terms);
    // Without a usable term the answer is empty rather than the whole corpus; sample() is the way
    // to get messages without terms.
    if (needleList.empty()) return {};
    std::vector<Kept> kept;
    scan(threads, needleList, from, start, end,
         [&kept](const ContactThread &thread, const RawMessage &message) {
             kept.push_back(Kept{&thread, &message});
         });
    return newestFirst(std::move(kept), limit);
}

std::vector<Hit> sample(const std::vector<ContactThread> &threads, std::string_view from,
                        std::int64_t limit) {
    std::vector<Kept> kept;
    for (const auto &thread : threads)
        for (const auto &message : thread.messages)
            if (passesSender(message, from)) kept.push_back(Kept{&thread, &message});
    return newestFirst(std::move(kept), limit);
}

std::vector<MonthCount> countByMonth(const std::vector<ContactThread> &threads,
                                     const std::vector<std::string> &terms, std::string_view from,
                                     std::optional<Date> start, std::optional<Date> end) {
    const auto needleList = needles(terms);
    if (needleList.empty()) return {};
    // Keyed by the month's first instant; the map's ordering makes the result ascending.
    std::map<Date, std::int64_t> perMonth;
    // Messages of a thread come in date order, so the last month's bounds usually answer the next
    // message without another calendar computation.
    std::optional<Date> monthStart, nextMonthStart;
    scan(threads, needleList, from, start, end, [&](const ContactThread &, const RawMessage &message) {
        if (!std::isfinite(message.date.seconds)) return; // no month can be built
        // Both bounds are set together, so testing the first covers the second. After a message of
        // 14 March, one of 20 March reuses the bounds and one of 2 April recomputes them, as does
        // the first message of a thread that starts earlier.
        if (!monthStart || message.date < *monthStart || !(message.date < *nextMonthStart)) {
            const auto parts = dates::localComponents(message.date);
            monthStart = dates::localDate(parts.year, parts.month, 1);
            // In December this asks for month 13 and relies on localDate rolling over into
            // January.
            nextMonthStart = dates::localDate(parts.year, parts.month + 1, 1);
        }
        ++perMonth[*monthStart];
    });
    std::vector<MonthCount> out;
    out.reserve(perMonth.size());
    for (const auto &[month, count] : perMonth)
        out.push_back(MonthCount{month, count});
    return out;
}

std::vector<Hit> window(const ContactThread &thread, Date around, std::int64_t limit) {
    std::vector<const RawMessage *> nearest;
    nearest.reserve(thread.messages.size());
    for (const auto &message : thread.messages)
        nearest.push_back(&message);
    // Ranks by distance on either side of the date. With messages on days 1, 8, 11 and 20, day 10
    // and a limit of 2, the distances 9, 2, 1 and 10 keep days 11 and 8. At equal distance the one
    // earlier in the thread wins.
    std::stable_sort(nearest.begin(), nearest.end(), [around](const RawMessage *a, const RawMessage *b) {
        return std::fabs(a->date.since(around)) < std::fabs(b->date.since(around));
    });
    const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    if (nearest.size() > keep) nearest.resize(keep);
    // Puts the kept messages back in reading order, here 8 then 11. Equal dates have equal
    // distances, so both stable sorts leave them in thread order.
    std::stable_sort(nearest.begin(), nearest.end(),
                     [](const RawMessage *a, const RawMessage *b) { return a->date < b->date; });
    std::vector<Hit> hits;
    hits.reserve(nearest.size());
    for (const RawMessage *message : nearest)
        hits.push_back(Hit{message->date, thread.handleID, message->isFromMe, message->text});
    return hits;
}

} // namespace brevane::CorpusTools
