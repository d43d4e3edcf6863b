/*
 * Turns raw item data into the row's words: a due day into a chip, an age into a short label, a
 * stored reason or message into display text. Results depend only on the arguments. Input that
 * cannot be used ends as no chip, the unchanged reason or a fixed word.
 */
#include "LumoraKivApp/desk/KivWorkItemRowText.hpp"

#include "Brevane/foundation/Text.hpp"
#include "LumoraKivApp/support/KivDates.hpp"
#include "LumoraKivApp/support/KivRelativeDate.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unicode/regex.h>

namespace lumora::KivWorkItemRowText {

std::optional<DueChip> dueChip(const std::optional<std::string> &dueBy, brevane::Date now,
                               const brevane::Calendar &calendar, const std::string &locale) {
    if (!dueBy) return std::nullopt;
    auto day = KivDates::parseDay(*dueBy);
    if (!day) return std::nullopt;
    const brevane::Date due = calendar.date(day->year, day->month, day->day);
    // Day numbers leave out the hour, so an item due today is not overdue at 23:00. With today Mar
    // 4, Mar 3 gives "OVERDUE", Mar 5 "DUE TOMORROW" and Mar 9 "DUE MAR 9" in US English.
    const auto dueDay = calendar.dayNumber(due);
    const auto today = calendar.dayNumber(now);
    if (dueDay < today) return DueChip{"OVERDUE", true};
    if (dueDay == today) return DueChip{"DUE TODAY", true};
    if (dueDay == today + 1) return DueChip{"DUE TOMORROW", false};
    return DueChip{"DUE " + KivDates::upper(KivDates::formatSkeleton(due, "MMMd", calendar, locale), locale),
                   false};
}

std::string ageLabel(double ageHours) {
    using KivRelativeDate::Unit;
    const bool hours = ageHours < 24;
    // Fractions are cut off and the least count is 1: 0.4 hours counts as 1 hour, 30 hours as 1
    // day (1.25 cut), 48 hours as 2 days.
    const double count = std::max(1.0, std::trunc(hours ? ageHours : ageHours / 24));
    return KivRelativeDate::words(-count, hours ? Unit::hour : Unit::day, KivRelativeDate::Width::narrow,
                                  false);
}

// Removes bracketed index notes with the space before them: "Asked for the lease (index 4) twice"
// becomes "Asked for the lease twice". An ICU failure at any step returns the reason as it came.
std::string cleanReason(const std::string &reason) {
    UErrorCode status = U_ZERO_ERROR;
    static const icu::UnicodeString pattern =
        icu::UnicodeString::fromUTF8(R"(\s*\((?:index|indices|message index)[^)]*\))");
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(pattern, UREGEX_CASE_INSENSITIVE, status));
    if (U_FAILURE(status)) return reason;
    // The matcher reads the text in place, so the text must outlive it.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(reason);
    // The matcher also refers to the compiled pattern, which must therefore be declared first and
    // destroyed last.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    if (U_FAILURE(status)) return reason;
    icu::UnicodeString cleaned = matcher->replaceAll(icu::UnicodeString(), status);
    if (U_FAILURE(status)) return reason;
    std::string out;
    cleaned.toUTF8String(out);
    return out;
}

std::string bubbleText(const std::string &text) {
    std::string flat = text;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    std::string shown = brevane::text::trim(flat);
    return shown.empty() ? "Attachment" : shown;
}

bool canDraftReply(bool isGroupChat, bool hasConversation) { return !isGroupChat && hasConversation; }

std::string accessibilityLabel(brevane::KivWorkQueue::Kind kind, const std::string &displayName) {
    using Kind = brevane::KivWorkQueue::Kind;
    // Every kind but reply and request reads as "Promise", a newly added one included.
    const char *word = kind == Kind::reply ? "Reply" : kind == Kind::request ? "Request" : "Promise";
    return std::string(word) + " for " + displayName;
}

// Only the date of the shifted moment is kept, with the hour set to 9: Mar 4, 15:20 gives Mar 5,
// 9:00.
brevane::Date tomorrowMorning(brevane::Date now, const brevane::Calendar &calendar) {
    const brevane::Date dayAhead = now.adding(brevane::kSecondsPerDay);
    const auto parts = calendar.components(dayAhead);
    return calendar.date(parts.year, parts.month, parts.day, 9, 0, 0);
}

brevane::text::Line agentPrompt(const std::string &displayName, const std::string &title,
                                const std::string &reason) {
    using brevane::text::Outside;
    // The three values fill the {} marks in order, so marks and arguments must change together.
    return brevane::text::Line::compose(
        "Work on this open to-do for “{}”: “{}” (why: “{}”) Do the work now \u2014 draft the reply, produce "
        "the document, or answer, whichever the item actually needs. If something essential is genuinely "
        "missing, ask me one question.",
        {Outside{displayName}, Outside{title}, Outside{reason}});
}

} // namespace lumora::KivWorkItemRowText
