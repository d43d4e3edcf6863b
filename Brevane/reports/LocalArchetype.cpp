/*
 * Works out a few yes-or-no traits first, then walks a chain of tests in which the first match
 * returns its title and sentence. The order of the tests is therefore the ranking: a quick replier
 * who also texts late at night is named for speed. Optional statistics are checked for presence
 * before they are read, so a missing one makes its test fail and the chain moves on.
 */
#include "Brevane/reports/LocalArchetype.hpp"

#include <algorithm>

#include "Brevane/reports/Figures.hpp"
#include "Brevane/reports/WrappedHTML.hpp"

namespace brevane::LocalArchetype {

namespace {

// A figure without a whole number is written as 0, which keeps the sentence complete.
std::string whole(std::optional<std::int64_t> value) { return std::to_string(value.value_or(0)); }

} // namespace

Archetype name(const WrappedStats &s) {
    const LaughterProfile &l = s.laughter;
    // Without this condition, counts that are all zero would tie and make lol the leader. With 5
    // lol and 5 haha lol leads; with 5 laugh emoji and 5 lol the emoji does not.
    const bool laughs = l.total() >= 1;
    // A tie lets lol lead; the emoji must beat every other laugh outright.
    const bool lolLeads = laughs && l.lolCount >= std::max({l.hahaCount, l.capsHahaCount, l.laughEmojiCount});
    const bool emojiLeads =
        laughs && l.laughEmojiCount > std::max({l.hahaCount, l.capsHahaCount, l.lolCount});
    // Minutes of the day wrap at midnight, so the night is two ranges joined by "or": before 4:00
    // and from 23:00 on. Minute 1,410 (23:30) and minute 90 (1:30) qualify, minute 300 (5:00) does
    // not.
    const bool nightTexter =
        s.medianLastTextMinute && (*s.medianLastTextMinute < 240 || *s.medianLastTextMinute >= 1380);
    const bool quick = s.myMedianReplySeconds && *s.myMedianReplySeconds < 90;

    // Has to stand before the plain quick test, which would otherwise catch these users too. A
    // median of 42.7 seconds is quoted as 42.
    if (quick && lolLeads)
        return {
            "The Rapid-Fire Lol Machine",
            "A " + whole(Figures::truncated(*s.myMedianReplySeconds)) +
                "-second median reply and a strictly lowercase laugh. You run conversations like a ping-pong "
                "rally and everyone knows it."};
    if (quick)
        return {"The Instant Replier", "Your median reply time is " +
                                           whole(Figures::truncated(*s.myMedianReplySeconds)) +
                                           " seconds. Nobody has ever wondered where they stand with you."};
    if (nightTexter)
        return {"The 2AM Correspondent", "Your typical last text lands at " +
                                             WrappedHTML::clockTime(*s.medianLastTextMinute) +
                                             ". The group chat sleeps; you do not."};
    if (s.myInitiationRate && *s.myInitiationRate >= 0.6)
        return {"The Conversation Starter", "You open " + whole(Figures::percent(*s.myInitiationRate)) +
                                                "% of your conversations. Half your friendships would go "
                                                "quiet without you — and you know it."};
    if (s.doubleTextChampion && s.doubleTextChampion->count >= 50)
        return {"The Double-Text Devotee", std::to_string(s.doubleTextChampion->count) +
                                               " double-texts this year. You follow up because you care, and "
                                               "honestly it's working."};
    if (s.myQuestionRate && *s.myQuestionRate >= 0.35)
        return {"The Interviewer", whole(Figures::percent(*s.myQuestionRate)) +
                                       "% of your texts ask a question. People leave conversations with you "
                                       "feeling fascinating. That's a skill."};
    if (s.myMedianLength && *s.myMedianLength >= 60)
        return {"The Essayist", "Your median text runs " + std::to_string(*s.myMedianLength) +
                                    " characters. You don't send messages; you publish them."};
    // Comes after the other trait tests, so someone whose laugh is mainly the emoji but whose
    // median text has 60 characters is still the Essayist.
    if (emojiLeads)
        return {"The Emoji Laugher", "😂 is your laugh of record, " + std::to_string(l.laughEmojiCount) +
                                         " times over. Words are for content; the joy goes in pictograms."};
    // The fallback uses two plain totals and no optional, so a result exists even when the other
    // statistics are missing.
    return {"The Steady Presence",
            WrappedHTML::thousands(s.totalMessages) + " messages with " + std::to_string(s.peopleCount) +
                " people, no drama in the data. You're the reliable one, and the numbers "
                "agree."};
}

} // namespace brevane::LocalArchetype
