/*
 * Judges message text by fixed English cue phrases and turns it into the parts of a work item:
 * title, id, context and a boost for overdue promises. Cue tests first bring the text into one
 * shape with detail::cueForm, so the cue tables must hold lower-case words and straight
 * apostrophes. The title makers match on a lower-cased copy but cut the original, which keeps the
 * sender's capitals. The cue-based builder picks the messages, calls these helpers and sorts the
 * result with ranksBefore. Apart from two regexes compiled on first use, nothing is kept between
 * calls.
 */
#include "Brevane/work/KivWorkQueue.hpp"

#include "Brevane/foundation/EnumWords.hpp"
#include <algorithm>
#include <cmath>

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/foundation/Visible.hpp"
#include "Brevane/work/KivWorkQueueText.hpp"

namespace brevane::KivWorkQueue {

namespace {

// The closing blank in cues such as "please " demands more text after them; cueForm trims its
// result, so a message that is just "Please" does not match.
constexpr std::string_view kRequestCues[] = {
    "can you ",       "could you ",     "would you ", "will you ",   "please ",
    "please send",    "send me",        "call me",    "text me",     "let me know",
    "keep me posted", "get back to me", "remind me",  "need you to", "when can you",
};

constexpr std::string_view kPromiseVerbs[] = {
    "send",    "call",  "check",  "follow up", "ask",    "get back", "look into", "confirm", "introduce",
    "connect", "share", "handle", "take care", "remind", "book",     "schedule",  "get you",
};

constexpr std::string_view kCompletionCues[] = {
    "just sent", "sent it",   "sent over", "done",        "handled", "booked",
    "scheduled", "confirmed", "attached",  "here you go", "all set", "took care of",
};

constexpr std::string_view kContextDependentPhrases[] = {
    "handle it", "handle that", "do it",    "do that",    "take care of it", "take care of that",
    "send it",   "send that",   "order it", "order that", "get it done",
};

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// Begins with the cue, or holds a space directly followed by it.
bool cueMatches(std::string_view form, std::string_view cue) {
    // Demanding a blank in front keeps a cue from matching inside a word: "done" is found in "all
    // done" but not in "undone".
    if (text::startsWith(form, cue)) return true;
    std::string spaced = " ";
    spaced += cue;
    return contains(form, spaced);
}

template <std::size_t N> bool anyCueMatches(std::string_view text, const std::string_view (&cues)[N]) {
    const std::string form = detail::cueForm(text);
    return std::any_of(std::begin(cues), std::end(cues),
                       [&](std::string_view cue) { return cueMatches(form, cue); });
}

// Drops the first `count` user-perceived characters.
std::string dropCharacters(std::string_view s, std::size_t count) {
    // Counts characters, not bytes: callers find a prefix on a lower-cased copy and cut the
    // original, and the two can differ in byte length.
    const std::size_t total = text::characterCount(s);
    if (count >= total) return {};
    return text::suffix(s, total - count);
}

// Line feeds as spaces, runs of white space as one space, trimmed.
std::string cleanTitle(std::string_view s) {
    const std::string flat = text::replaceAll(std::string(s), "\n", " ");
    return text::trim(text::join(text::words(flat), " "));
}

bool isTitlePunctuation(char32_t c) {
    return text::isWhiteSpaceOrNewline(c) || c == U'?' || c == U'.' || c == U'!';
}

std::string trimPunctuation(std::string_view s) {
    const std::u32string cps = text::toCodePoints(s);
    std::size_t begin = 0;
    std::size_t end = cps.size();
    // Only the ends are trimmed, so "Is 3.5 ok?!" becomes "Is 3.5 ok". Working on code points
    // keeps multi-byte characters whole.
    while (begin < end && isTitlePunctuation(cps[begin]))
        ++begin;
    while (end > begin && isTitlePunctuation(cps[end - 1]))
        --end;
    return text::fromCodePoints(std::u32string_view(cps).substr(begin, end - begin));
}

std::string finish(const std::string &s, std::string_view person) {
    // Cutting the opening and the punctuation can leave nothing: the request "please ..." ends up
    // here empty and becomes "Follow up with Ana".
    if (s.empty()) return "Follow up with " + std::string(person);
    const std::string first = text::prefix(s, 1);
    // substr counts bytes, so it skips the byte size of the first character rather than 1; an
    // accented first letter is replaced whole.
    return text::upper(first) + s.substr(first.size());
}

std::string withoutTrailingDayWord(std::string_view s) {
    // The blank before the day word goes too, so " tomorrow" becomes empty, which promiseTitle
    // relies on for "send it tomorrow".
    static const text::Regex dayWord("(?i)\\s+(today|tomorrow|tonight)$");
    return dayWord.replaceAll(s, "");
}

// One table serves both directions. The words also go into stableID and the cache file, so
// renaming one changes ids and makes stored items of that kind unreadable.
constexpr EnumWords kKindWords{std::array<std::pair<Kind, std::string_view>, 3>{{
    {Kind::reply, "reply"},
    {Kind::request, "request"},
    {Kind::promise, "promise"},
}}};

} // namespace

std::string_view rawValue(Kind value) { return kKindWords.word(value); }

std::optional<Kind> kindFromRaw(std::string_view raw) { return kKindWords.value(raw); }

// Members are initialised in the order of their declaration, so evidence must stay declared before
// context, which copies it when no context is given. A context that is given but empty stays
// empty.
Item::Item(std::string id_, Kind kind_, std::string handleID_, std::optional<std::string> displayName_,
           std::string title_, std::string reason_, RawMessage evidence_, double ageHours_, double score_,
           std::optional<std::vector<RawMessage>> context_)
    : id(std::move(id_)), kind(kind_), handleID(std::move(handleID_)), displayName(std::move(displayName_)),
      title(std::move(title_)), reason(std::move(reason_)), evidence(std::move(evidence_)),
      context(context_ ? std::move(*context_) : std::vector<RawMessage>{evidence}), ageHours(ageHours_),
      score(score_) {}

std::vector<RawMessage> Item::focusedContext() const {
    auto lastFour = [this] {
        // The size test comes first because the subtraction is unsigned and would wrap for short
        // lists; six messages start at index 2.
        const std::size_t from = context.size() > 4 ? context.size() - 4 : 0;
        return std::vector<RawMessage>(context.begin() + static_cast<std::ptrdiff_t>(from), context.end());
    };
    if (kind != Kind::promise) return lastFour();

    std::ptrdiff_t evidenceAt = -1;
    // Searches from the newest, so among equal messages the latest one counts as the promise.
    for (std::size_t i = context.size(); i-- > 0;) {
        if (context[i] == evidence) {
            evidenceAt = static_cast<std::ptrdiff_t>(i);
            break;
        }
    }
    // -1 means the evidence is not in the context, 0 that nothing precedes it; either way there is
    // no request to find.
    if (evidenceAt <= 0) return lastFour();

    const RawMessage *request = nullptr;
    for (std::ptrdiff_t i = evidenceAt - 1; i >= 0; --i) {
        const RawMessage &m = context[static_cast<std::size_t>(i)];
        if (!m.isFromMe && (containsRequestCue(m.text) || contains(m.text, "?"))) {
            request = &m;
            break;
        }
    }
    if (!request) return lastFour();

    std::vector<RawMessage> result{*request};
    const RawMessage &before = context[static_cast<std::size_t>(evidenceAt - 1)];
    if (!(before == *request) && before.isFromMe != evidence.isFromMe) result.push_back(before);
    result.push_back(evidence);
    return result;
}

bool containsRequestCue(std::string_view text) { return anyCueMatches(text, kRequestCues); }

bool containsPromiseCue(std::string_view text) {
    const std::string form = detail::cueForm(text);
    for (std::string_view lead : {std::string_view("i'll "), std::string_view("i will ")}) {
        for (std::string_view verb : kPromiseVerbs) {
            std::string phrase(lead);
            phrase += verb;
            if (contains(form, phrase)) return true;
        }
    }
    return false;
}

bool ranksBefore(const Item &a, const Item &b) {
    // Equal score and equal date give false both ways, as a sort comparator must; the stable sort
    // in items then keeps the order of the threads.
    if (a.score != b.score) return a.score > b.score;
    return a.evidence.date > b.evidence.date;
}

namespace detail {

std::string cueForm(std::string_view s) {
    std::string form = text::lower(s);
    // Phones often type the curly apostrophe, while the cues are written with the straight one.
    form = text::replaceAll(std::move(form), "\u2019", "'");
    form = text::replaceAll(std::move(form), "\n", " ");
    return text::trim(form);
}

bool containsCompletionCue(std::string_view text) { return anyCueMatches(text, kCompletionCues); }

bool isContextDependent(std::string_view s) {
    const std::string form = cueForm(s);
    for (std::string_view phrase : kContextDependentPhrases)
        if (form == phrase) return true;
    std::size_t pieces = 0;
    // cueForm leaves inner runs of blanks alone, so empty pieces are skipped to count real words.
    for (const std::string &piece : text::split(form, " "))
        if (!piece.empty()) ++pieces;
    // A phrase of five or more words is taken to name its own subject, even when it ends in a
    // pronoun.
    if (pieces >= 5) return false;
    // The blank in front means a whole last word: "fix it" depends on context, "quick edit" does
    // not.
    return text::endsWith(form, " it") || text::endsWith(form, " that") || text::endsWith(form, " this") ||
           text::endsWith(form, " them");
}

std::vector<RawMessage> contextWindow(const std::vector<RawMessage> &messages, std::ptrdiff_t index) {
    const auto count = static_cast<std::ptrdiff_t>(messages.size());
    if (index < 0 || index >= count) return {};
    // Up to eight messages before the index and two after it; the end is exclusive. Index 10 of 20
    // gives messages 2 to 12. The signed type lets index - 8 fall below zero and be raised to 0.
    const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, index - 8);
    const std::ptrdiff_t to = std::min(index + 3, count);
    return std::vector<RawMessage>(messages.begin() + from, messages.begin() + to);
}

std::optional<std::string> firstName(const std::optional<std::string> &name) {
    if (!name) return std::nullopt;
    return text::firstShownWord(*name);
}

std::string replyTitle(std::string_view message, std::string_view person) {
    // Punctuation goes before the openings are compared, and those end in a blank. "Do you have
    // time?" therefore matches none of them and becomes "Answer Ana".
    const std::string c = trimPunctuation(cleanTitle(message));
    const std::string lowered = text::lower(c);
    const std::string who(person);
    if (text::startsWith(lowered, "do you have time ")) {
        std::string rest = dropCharacters(c, 17);
        // Keeps the time and drops the purpose: "Do you have time Friday to talk?" gives "Confirm
        // Friday with Ana".
        if (auto cut = rest.find(" to "); cut != std::string::npos) rest.resize(cut);
        return "Confirm " + rest + " with " + who;
    }
    if (text::startsWith(lowered, "are we still on for "))
        return "Confirm " + dropCharacters(c, 20) + " with " + who;
    if (text::startsWith(lowered, "when can you "))
        return "Set a time to " + dropCharacters(c, 13) + " with " + who;
    return "Answer " + who;
}

std::string requestTitle(std::string_view message, std::string_view person) {
    std::string c = cleanTitle(message);
    {
        const std::string lowered = text::lower(c);
        // At most one opening is removed, the first in this list that matches.
        for (std::string_view opening : {"could you ", "can you ", "would you ", "will you ", "please "}) {
            if (text::startsWith(lowered, opening)) {
                c = dropCharacters(c, opening.size()); // ASCII openings: bytes == characters
                break;
            }
        }
    }
    c = trimPunctuation(c);
    const std::string lowered = text::lower(c);
    const std::string who(person);
    if (text::startsWith(lowered, "send me "))
        c = "Send " + who + " " + dropCharacters(c, 8);
    else if (text::startsWith(lowered, "send the "))
        c = "Send " + who + " the " + dropCharacters(c, 9);
    else if (text::startsWith(lowered, "call me"))
        c = "Call " + who + dropCharacters(c, 7);
    else if (text::startsWith(lowered, "text me"))
        c = "Text " + who + dropCharacters(c, 7);

    // Only a digit after "before our" triggers this, and $1 puts it back: "Can you send me the
    // invoice before our 3pm?" ends as "Send Ana the invoice before 3pm", while "before our
    // meeting" stays.
    static const text::Regex beforeOur("(?i)\\bbefore our (\\d)");
    c = beforeOur.replaceAll(c, "before $1");
    return finish(c, person);
}

std::string promiseTitle(std::string_view message, std::string_view person,
                         const std::optional<std::string> &relatedRequest) {
    std::string c = cleanTitle(message);
    {
        const std::string lowered = text::lower(c);
        if (text::startsWith(lowered, "i'll "))
            c = dropCharacters(c, 5);
        else if (text::startsWith(lowered, "i will "))
            c = dropCharacters(c, 7);
    }
    c = trimPunctuation(c);
    const std::string lowered = text::lower(c);
    if (relatedRequest && isContextDependent(lowered)) return requestTitle(*relatedRequest, person);

    const std::string who(person);
    if (text::startsWith(lowered, "send the ")) {
        c = "Send " + who + " the " + dropCharacters(c, 9);
    } else if (text::startsWith(lowered, "share the ")) {
        // Drops only "share ", keeping "the": "share the draft tomorrow" becomes "Share the draft
        // with Ana".
        c = "Share " + withoutTrailingDayWord(dropCharacters(c, 6)) + " with " + who;
    } else if (text::startsWith(lowered, "send it")) {
        const std::string rest = withoutTrailingDayWord(dropCharacters(c, 7));
        c = "Send it to " + who;
        // The rest keeps the blank that followed "send it".
        if (!rest.empty()) c += " " + rest;
    } else if (text::startsWith(lowered, "get back")) {
        c = "Get back to " + who + dropCharacters(c, 8);
    } else if (text::startsWith(lowered, "call")) {
        c = "Call " + who + dropCharacters(c, 4);
    } else if (text::startsWith(lowered, "review ")) {
        c += " for " + who;
    }
    return finish(c, person);
}

// The id depends only on kind, handle, whole second and text, so the same message gets the same id
// in every run, whatever its score or title. A change to this layout changes all ids. The date is
// clamped because converting an out-of-range double to an integer is undefined.
std::string stableID(Kind kind, std::string_view handle, const RawMessage &evidence) {
    const std::int64_t seconds = dates::clampToInt64(std::round(evidence.date.unixSeconds()));
    std::string input(rawValue(kind));
    input += '|';
    input += handle;
    input += '|';
    input += std::to_string(seconds);
    input += '|';
    input += evidence.text;
    return std::string(rawValue(kind)) + "-" + fnv1a64Hex(input);
}

double overdueTimingBoost(std::string_view message, double ageHours) {
    const std::string form = cueForm(message);
    // A younger "tomorrow" falls through to the next test, so "today or tomorrow" gets its boost
    // at 12 hours already. The boosts do not add up.
    if (contains(form, "tomorrow") && ageHours >= 24) return 1.5;
    if (contains(form, "today") || contains(form, "tonight")) return ageHours >= 12 ? 1.5 : 0;
    return 0;
}

} // namespace detail
} // namespace brevane::KivWorkQueue
