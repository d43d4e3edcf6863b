/*
 * Writes the archetype prompt and reads the answer back. build() collects lines in a vector,
 * adding an optional figure only when it is present, and joins them at the end. parse() relies on
 * the layout that build() asks for, the name on the first line and the description after it, but
 * accepts any other text too. A change to the requested layout therefore needs a matching change
 * in parse().
 */
#include "Brevane/reports/ArchetypePrompt.hpp"

#include <vector>

#include "Brevane/foundation/Text.hpp"
#include "Brevane/reports/Figures.hpp"

namespace brevane::ArchetypePrompt {

namespace {

// A figure that could not be converted prints as 0, so callers first test that the statistic
// itself is present.
std::string whole(std::optional<std::int64_t> value) { return std::to_string(value.value_or(0)); }

// Trims the asterisk, underscore, number sign, double quote and space from both ends.
std::string trimMarks(std::string_view s) {
    constexpr std::string_view kMarks = "*_#\" ";
    const auto first = s.find_first_not_of(kMarks);
    // Text made only of marks gives an empty title; the return also keeps npos out of the length
    // arithmetic below.
    if (first == std::string_view::npos) return {};
    // For "*Owl*" the first kept index is 1 and the last is 3, so 3 - 1 + 1 = 3 characters remain.
    return std::string(s.substr(first, s.find_last_not_of(kMarks) - first + 1));
}

} // namespace

std::string build(const WrappedStats &s) {
    std::vector<std::string> lines{
        "Based only on these texting statistics, name my texter archetype — a punchy, specific, slightly "
        "funny 2-4 "
        "word title (like a personality type reveal). First line: the archetype name only. Then a blank "
        "line, then "
        "2-3 sentences describing me in second person, warm but honest. Plain text only — no markdown.",
        "",
        "My year in texts:",
        "- " + std::to_string(s.totalMessages) + " messages with " + std::to_string(s.peopleCount) +
            " people (" + std::to_string(s.sentCount) + " sent, " + std::to_string(s.receivedCount) +
            " received)",
    };
    // A missing statistic drops its line; printing 0 would tell the model something that was never
    // measured.
    if (s.myMedianReplySeconds)
        lines.push_back("- median reply time: " + whole(Figures::truncated(*s.myMedianReplySeconds)) +
                        " seconds");
    if (s.myInitiationRate)
        lines.push_back("- I start " + whole(Figures::percent(*s.myInitiationRate)) + "% of conversations");
    if (s.myMedianLength)
        lines.push_back("- median message length: " + std::to_string(*s.myMedianLength) + " characters");
    if (s.myQuestionRate)
        lines.push_back("- " + whole(Figures::percent(*s.myQuestionRate)) +
                        "% of my messages ask a question");
    if (s.myEmojiRate)
        lines.push_back("- " + whole(Figures::percent(*s.myEmojiRate)) + "% of my messages use emoji");
    const LaughterProfile &l = s.laughter;
    if (l.total() >= 1)
        lines.push_back("- how I laugh: haha ×" + std::to_string(l.hahaCount) + ", HAHA ×" +
                        std::to_string(l.capsHahaCount) + ", lol ×" + std::to_string(l.lolCount) + ", 😂 ×" +
                        std::to_string(l.laughEmojiCount));
    if (s.medianLastTextMinute)
        lines.push_back("- my last text of the day is around " +
                        Figures::hourMinute(*s.medianLastTextMinute));
    if (s.peakHour) lines.push_back("- I text most in the " + std::to_string(*s.peakHour) + ":00 hour");
    // Only the count is taken here and from the streak below, which keeps the contact behind it
    // out of the prompt.
    if (s.doubleTextChampion)
        lines.push_back("- I double-texted my top victim " + std::to_string(s.doubleTextChampion->count) +
                        " times");
    if (s.longestStreak)
        lines.push_back("- longest daily texting streak with one person: " +
                        std::to_string(s.longestStreak->count) + " days");
    return text::join(lines, "\n");
}

Archetype parse(const std::string &response) {
    const std::string trimmed = text::trim(response);
    // The first line break of any kind: LF, VT, FF, CR, NEL, LINE and PARAGRAPH SEPARATOR.
    std::size_t at = std::string::npos, length = 0;
    // A break that is absent gives npos, which is never less than `at`, so the earliest break wins
    // whatever the list order. The length is kept because the Unicode breaks take more than one
    // byte in UTF-8.
    for (std::string_view lineBreak : {"\n", "\v", "\f", "\r", "\u0085", "\u2028", "\u2029"}) {
        const std::size_t found = trimmed.find(lineBreak);
        if (found < at) {
            at = found;
            length = lineBreak.size();
        }
    }
    // A one-line answer is all title, with an empty body.
    if (at == std::string::npos) return {trimMarks(trimmed), ""};
    // "**The Night Owl**\n\nYou text late." breaks at 17, so the title is "The Night Owl" and the
    // body starts from index 18, where the trim removes the second LF.
    return {trimMarks(text::trimSpaces(trimmed.substr(0, at))), text::trim(trimmed.substr(at + length))};
}

} // namespace brevane::ArchetypePrompt
