/*
 * Computes the counts of a message window and prepares a bounded, cleaned sample of it. prepare
 * filters the corpus by person and interval, sorts by date and takes the statistics from that
 * whole window. Only then does it drop messages through sanitized and thin the rest through
 * boundedSample, so the counts also cover messages the sample lacks. The window, the cleaned list
 * and the sample are each checked against minimumMessages, and falling short at any of them gives
 * none.
 */
#include "Brevane/reports/UsFilmAnalyzer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "Brevane/foundation/Text.hpp"
#include "Brevane/intelligence/TextStyle.hpp"
#include "Brevane/reports/Metrics.hpp"

namespace brevane::UsFilmAnalyzer {

namespace {

struct SanitizedMessage {
    Date date;
    bool isFromMe = false;
    std::string text;
};

// Searched as substrings of lowercased text, so an entry has to be written in lower case or it
// could not match.
constexpr std::array<std::string_view, 12> kBlockedPhrases{
    "password",          "passcode",       "one-time code",   "verification code",
    "routing number",    "account number", "social security", "credit card number",
    "debit card number", "private key",    "recovery phrase", "seed phrase",
};

// The function-local static compiles the patterns on the first call, with initialization that C++
// makes thread-safe. The second pattern takes 10 to 16 digits, each optionally followed by a space
// or hyphen, as in "555 123 4567"; the third takes a keyword and 4 to 8 digits at most eight
// non-digits later, as in "code: 4821".
const std::array<text::Regex, 3> &blockedPatterns() {
    static const std::array<text::Regex, 3> patterns{
        text::Regex(R"([A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,})", {.caseInsensitive = true}),
        text::Regex(R"(\b(?:\d[ -]?){10,16}\b)", {.caseInsensitive = true}),
        text::Regex(R"(\b(?:otp|pin|code)\D{0,8}\d{4,8}\b)", {.caseInsensitive = true}),
    };
    return patterns;
}

// Inclusive: hours 0 to 4 count, so 04:59 is late night and 05:00 is not.
constexpr int kLastLateNightHour = 4;
constexpr double kShrink = 0.85;

// A message that fails a check is dropped whole, not masked. Length is measured in characters
// after trimming, and the checks see the trimmed text before untrustedLine processes what is kept.
std::optional<SanitizedMessage> sanitized(const CompanionCorpusMessage &message) {
    const std::string trimmed = text::trim(message.text);
    if (trimmed.empty() || text::characterCount(trimmed) > maximumMessageCharacters) return std::nullopt;
    const std::string lowered = text::lower(trimmed);
    for (std::string_view phrase : kBlockedPhrases)
        if (lowered.find(phrase) != std::string::npos) return std::nullopt;
    for (const text::Regex &pattern : blockedPatterns())
        if (pattern.search(trimmed)) return std::nullopt;
    return SanitizedMessage{message.date, message.isFromMe, text::untrustedLine(trimmed)};
}

// Charges a fixed overhead on top of the text's bytes: 20 messages of 100 bytes cost 20 * (100 +
// 72) = 3440.
std::size_t byteCost(const std::vector<SanitizedMessage> &messages) {
    std::size_t total = 0;
    for (const SanitizedMessage &m : messages)
        total += m.text.size() + messageByteOverhead;
    return total;
}

std::vector<SanitizedMessage> evenSample(const std::vector<SanitizedMessage> &list, std::size_t count) {
    std::vector<SanitizedMessage> out;
    for (std::size_t i : evenSampleIndexes(list.size(), count))
        out.push_back(list[i]);
    return out;
}

// Each round samples the full list again instead of cutting the previous sample, so the result
// still spans the first to the last message. The target shrinks like 2500, 2125, 1806 and stops at
// minimumMessages; from 21 the product truncates to 17 and is raised to 20, which ends the loop.
std::vector<SanitizedMessage> boundedSample(const std::vector<SanitizedMessage> &list,
                                            std::size_t maxMessages, std::size_t maxBytes) {
    std::size_t target = std::min(maxMessages, list.size());
    std::vector<SanitizedMessage> sample = evenSample(list, target);
    while (byteCost(sample) > maxBytes && target > minimumMessages) {
        const auto shrunk = static_cast<std::size_t>(static_cast<double>(target) * kShrink);
        target = std::max(shrunk, minimumMessages);
        sample = evenSample(list, target);
    }
    // Even the smallest sample is too big for the budget; prepare turns the empty list into none.
    if (byteCost(sample) > maxBytes) return {};
    return sample;
}

// Pads to at least four digits: 7 becomes "m0007", 12345 becomes "m12345".
std::string messageID(std::size_t number) {
    std::string digits = std::to_string(number);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return "m" + digits;
}

} // namespace

std::vector<std::size_t> evenSampleIndexes(std::size_t n, std::size_t count) {
    std::vector<std::size_t> out;
    // Also takes n == 0, so n - 1 below cannot wrap around.
    if (count >= n) {
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(i);
        return out;
    }
    if (count == 0) return out;
    if (count == 1) return {0}; // one pick has no spread to divide
    // Picking 4 of 10 gives 0, 3, 6, 9; picking 3 of 10 gives 0, 5, 9, as 4.5 rounds up. Since
    // count < n here, positions lie more than 1 apart and no index repeats.
    for (std::size_t i = 0; i < count; ++i) {
        const double position =
            (static_cast<double>(i) / static_cast<double>(count - 1)) * static_cast<double>(n - 1);
        out.push_back(static_cast<std::size_t>(std::round(position)));
    }
    return out;
}

UsFilmStats statistics(const std::vector<CompanionCorpusMessage> &messages, const Calendar &calendar) {
    UsFilmStats s;
    std::vector<RawMessage> raw;
    std::vector<std::string> mine;
    std::vector<std::string> theirs;
    // An ordered map, because the streak and the tie rule below rely on visiting days in ascending
    // order.
    std::map<std::int64_t, std::int64_t> perDay;
    raw.reserve(messages.size());
    for (const CompanionCorpusMessage &m : messages) {
        raw.push_back({m.date, m.isFromMe, m.text, true});
        (m.isFromMe ? mine : theirs).push_back(m.text);
        ++perDay[calendar.dayNumber(m.date)];
        if (calendar.hour(m.date) <= kLastLateNightHour) ++s.lateNightMessages;
        s.totalWords += static_cast<std::int64_t>(text::words(m.text).size());
    }
    s.totalMessages = static_cast<std::int64_t>(messages.size());
    s.sentMessages = static_cast<std::int64_t>(mine.size());
    s.receivedMessages = static_cast<std::int64_t>(theirs.size());
    s.activeDays = static_cast<std::int64_t>(perDay.size());

    // Day numbers count wall-calendar days, so a run survives a 23- or 25-hour day.
    std::int64_t run = 0;
    std::optional<std::int64_t> previous;
    for (const auto &[day, count] : perDay) {
        // Day numbers 10, 11, 12, 15 give runs of 1, 2, 3, 1, so the longest streak is 3.
        run = previous && day - *previous == 1 ? run + 1 : 1;
        s.longestStreak = std::max(s.longestStreak, run);
        previous = day;
        if (count > s.busiestDayMessages) { // ascending days: the earliest of a tie stays
            s.busiestDayMessages = count;
            s.busiestDay = calendar.startOfDayNumber(day);
        }
    }

    s.myDoubleTexts = Metrics::myDoubleTextCount(raw);
    // Swapping the sides lets the same counter work for them. This changes raw in place, so it has
    // to come after myDoubleTexts is taken.
    for (RawMessage &m : raw)
        m.isFromMe = !m.isFromMe;
    s.theirDoubleTexts = Metrics::myDoubleTextCount(raw);
    s.myLaughs = TextStyle::laughterProfile(mine).total();
    s.theirLaughs = TextStyle::laughterProfile(theirs).total();
    return s;
}

std::optional<UsFilmPreparedRelationship> prepare(const std::vector<CompanionCorpusMessage> &corpus,
                                                  const std::string &personID, const std::string &displayName,
                                                  DateInterval interval, const std::string &windowTitle,
                                                  const Calendar &calendar, std::size_t maximumMessages,
                                                  std::size_t maximumBytes) {
    std::vector<CompanionCorpusMessage> window;
    for (const CompanionCorpusMessage &m : corpus)
        if (m.conversationKind == CompanionConversationKind::person && m.conversationID == personID &&
            interval.contains(m.date))
            window.push_back(m);
    // Stable, so messages with equal dates keep their corpus order; the double-text counts and the
    // sample depend on a fixed order.
    std::stable_sort(
        window.begin(), window.end(),
        [](const CompanionCorpusMessage &a, const CompanionCorpusMessage &b) { return a.date < b.date; });
    if (window.size() < minimumMessages) return std::nullopt;

    const UsFilmStats stats = statistics(window, calendar);

    std::vector<SanitizedMessage> clean;
    for (const CompanionCorpusMessage &m : window)
        if (auto s = sanitized(m)) clean.push_back(std::move(*s));
    if (clean.size() < minimumMessages) return std::nullopt;

    // The caller's limits are raised to the minimums: a request for 5 messages and 1000 bytes acts
    // as 20 and 8000.
    const std::vector<SanitizedMessage> sample = boundedSample(
        clean, std::max(maximumMessages, minimumMessages), std::max(maximumBytes, minimumBytes));
    if (sample.size() < minimumMessages) return std::nullopt;

    std::vector<UsFilmMessage> messages;
    messages.reserve(sample.size());
    // IDs number the sample from 1 in date order, not the window, so they have meaning only
    // together with this prepared result.
    for (std::size_t i = 0; i < sample.size(); ++i)
        messages.push_back({messageID(i + 1), sample[i].date,
                            sample[i].isFromMe ? UsFilmSpeaker::me : UsFilmSpeaker::them, sample[i].text});

    // Narrows the requested interval to the messages actually found, from the whole window and not
    // the sample. The end lies one past the last message's date, capped at the requested end.
    const Date start = std::max(interval.start, window.front().date);
    const Date end = std::min(interval.end(), window.back().date.adding(1));
    return UsFilmPreparedRelationship{personID,
                                      displayName,
                                      DateInterval{start, end.since(start)},
                                      windowTitle,
                                      std::move(messages),
                                      stats,
                                      static_cast<std::int64_t>(window.size() - clean.size()),
                                      sample.size() < clean.size()};
}

} // namespace brevane::UsFilmAnalyzer
