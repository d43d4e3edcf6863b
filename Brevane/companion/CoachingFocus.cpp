/*
 * Holds one fixed table row per coaching focus and answers every lookup from it. The enumeration
 * value is the row index, so the table, the enumeration and the list named all have to change
 * together. The id word is the form used in JSON: toJson writes it, and fromJson finds the focus
 * again through fromWord. Nothing is built or changed at run time.
 */
#include "Brevane/companion/CoachingFocus.hpp"

#include <string>

namespace brevane::CoachingFocuses {

namespace {

using Three = std::array<std::string_view, 3>;

// The fields are views of string literals, which live as long as the program, so the accessors can
// hand them out without copying.
struct Row {
    // The word that goes into JSON. Changing it makes values written earlier unreadable, since
    // fromJson accepts only the current words.
    std::string_view id;
    // Text for display, never used to find a focus, so it can be reworded without affecting stored
    // values.
    std::string_view title;
    std::string_view systemImage;
    // Written in the user's voice ("Help me", "my own life"), so new text should keep that voice.
    std::string_view guidance;
    // This and the two lists below hold exactly three texts. A row that names fewer still compiles
    // and leaves empty views at the end.
    Three personStarters;
    Three generalStarters;
    Three draftTweaks;
};

// In the order of the enumeration.
constexpr std::array<Row, 4> kRows{{
    {"general",
     "Everyday",
     "sparkles",
     "Help me communicate clearly without optimizing for a hidden score. Use measured patterns as context, "
     "not a verdict about a relationship. Prefer the smallest useful next step.",
     {"How have things been trending?", "Should I follow up?", "Draft a reply to their last message"},
     {"Who did I want to follow up with?", "Where do I over-explain?",
      "How can I communicate more directly?"},
     {"Warmer", "Shorter", "More direct"}},
    {"dating",
     "Dating",
     "heart",
     "This is dating coaching, where uncertainty can trigger anxious stories. Explicitly separate observed "
     "facts from possible interpretations. Do not reassure me that someone likes me, predict a relationship "
     "outcome, or treat reply speed, double-texting, message volume, or warmth as proof of attraction. Do "
     "not encourage repeated contact after a boundary, rejection, or non-response. Favor one low-pressure, "
     "self-respecting message—or advise waiting and returning attention to my own life. If age, coercion, "
     "threats, stalking, or a power imbalance appears, keep advice age-appropriate and safety-first; never "
     "sexualize a minor and suggest a trusted adult or appropriate professional support when warranted.",
     {"Facts vs. my anxious story?", "Should I text again or give it space?",
      "Draft something confident and low-pressure"},
     {"Where does dating anxiety show up in my texts?", "Do I chase uncertainty?",
      "Help me ask someone out clearly"},
     {"Less anxious", "More confident", "Lower pressure"}},
    {"work",
     "Work / boss",
     "briefcase",
     "This is workplace coaching, often involving a boss or power imbalance. Be concise, factual, calm, and "
     "professional. Preserve a written record when useful; avoid emotional over-explaining, gossip, "
     "retaliation, or claims about a colleague's motives. Distinguish a routine wording issue from "
     "harassment, discrimination, pay, leave, discipline, safety, or legal risk. For high-stakes matters, "
     "help document facts and suggest an appropriate human channel such as a manager, HR, union "
     "representative, or qualified adviser rather than presenting legal conclusions.",
     {"Make my reply concise and professional", "Am I over-explaining here?",
      "Help me document this clearly"},
     {"Where does my work tone get too apologetic?", "Help me set a professional boundary",
      "How can I sound more concise?"},
     {"More professional", "Shorter", "More direct"}},
    {"partner",
     "Partner",
     "person.2",
     "This is partner or spouse coaching. Optimize for repair, clarity, and mutual dignity—not winning or "
     "scorekeeping. Do not weaponize message counts, initiation rates, sentiment, diagnoses, or attachment "
     "labels. Name the user's feeling and concrete need without assigning motive. Prefer I-statements, "
     "specific requests, accountability, and an in-person conversation for layered conflict. If messages "
     "suggest coercive control, threats, stalking, or fear for safety, do not recommend confrontation; "
     "prioritize immediate safety and trusted local support.",
     {"Help me say this without starting a fight", "What part should I own?", "Draft a repair attempt"},
     {"How do I text during conflict?", "Where could I make clearer requests?",
      "Help me start a repair conversation"},
     {"Softer", "More accountable", "More repair-oriented"}},
}};

// The position in the table decides the match, and nothing compares the row's id with the
// enumerator. CoachingFocus::work has the value 2 and so gets the third row; swapping two rows
// would silently swap their texts. at() throws std::out_of_range for a value cast from outside the
// enumeration.
const Row &row(CoachingFocus focus) { return kRows.at(static_cast<std::size_t>(focus)); }

} // namespace

std::string_view id(CoachingFocus focus) { return row(focus).id; }

// Searches the list named all, not the table. A focus added to the enumeration and the table but
// not to that list could be written by toJson yet not read back. The comparison is exact, so
// "Work" finds nothing.
std::optional<CoachingFocus> fromWord(std::string_view word) {
    for (CoachingFocus focus : all)
        if (id(focus) == word) return focus;
    return std::nullopt;
}

std::string_view title(CoachingFocus focus) { return row(focus).title; }
std::string_view systemImage(CoachingFocus focus) { return row(focus).systemImage; }
std::string_view guidance(CoachingFocus focus) { return row(focus).guidance; }
// Returns a reference into the constant table, as the two accessors below do, so callers may keep
// it without copying the array.
const Three &personStarters(CoachingFocus focus) { return row(focus).personStarters; }
const Three &generalStarters(CoachingFocus focus) { return row(focus).generalStarters; }
const Three &draftTweaks(CoachingFocus focus) { return row(focus).draftTweaks; }

// Copies the word into a std::string, so the JSON value does not depend on the view.
json::Json toJson(CoachingFocus focus) { return std::string(id(focus)); }

CoachingFocus fromJson(const json::Json &value) {
    const std::string word = json::asString(value);
    const auto focus = fromWord(word);
    // There is no fallback to the everyday focus: an unknown word is an error that the caller has
    // to handle, and the message quotes the word received.
    if (!focus) throw json::DecodeError("unknown coaching focus \"" + word + "\"");
    return *focus;
}

} // namespace brevane::CoachingFocuses
