// Relationship categories: stored words, labels and the look of a ready-made group.
#include "Brevane/intelligence/KivRelationshipClassifier.hpp"

#include "Brevane/foundation/EnumWords.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/work/PriorityInbox.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

namespace brevane::KivRelationshipClassifier {

namespace {

using Entry = std::pair<Category, std::string_view>;

// These words are also hashed into stableID(). Changing one gives its suggestions new ids and
// makes categoryFromRaw() reject the old word where it was stored.
constexpr EnumWords kRawValues{std::array<Entry, 5>{{
    {Category::talent, "talent"},
    {Category::sports, "sports"},
    {Category::brands, "brands"},
    {Category::media, "media"},
    {Category::business, "business"},
}}};

constexpr EnumWords kDisplayNames{std::array<Entry, 5>{{
    {Category::talent, "Talent & Clients"},
    {Category::sports, "Sports & Performance"},
    {Category::brands, "Brands & Partners"},
    {Category::media, "Media & Publicity"},
    {Category::business, "Business & Legal"},
}}};

constexpr EnumWords kSymbols{std::array<Entry, 5>{{
    {Category::talent, "star.fill"},
    {Category::sports, "figure.run"},
    {Category::brands, "sparkles"},
    {Category::media, "mic.fill"},
    {Category::business, "briefcase.fill"},
}}};

constexpr EnumWords kAccentWords{std::array<Entry, 5>{{
    {Category::talent, "plum"},
    {Category::sports, "forest"},
    {Category::brands, "coral"},
    {Category::media, "ocean"},
    {Category::business, "amber"},
}}};

constexpr double kWindowSeconds = 31'536'000; // 365 days
// Counted from the end of the thread's message list, so the list has to run from oldest to newest
// for these to be the recent ones.
constexpr std::size_t kRecentMessages = 240;
// Counted over the whole thread, not just the recent window that supplies the evidence.
constexpr std::size_t kMinOwnMessages = 3;
constexpr std::size_t kMinCues = 2;
constexpr std::size_t kEvidenceTerms = 3;

// One cue word and how it is found: a phrase as a plain substring, a single word only between
// word boundaries ("role" in "new role", not in "patroled").
struct Cue {
    // Views a string literal from makeCues(), so it stays valid after the local word list there is
    // gone.
    std::string_view word;
    std::unique_ptr<text::Regex> pattern; // null for a phrase, or when the pattern cannot be built
};

struct CueList {
    Category category;
    std::vector<Cue> cues;
};

// Puts a backslash before ASCII characters other than letters and digits, so the pattern takes
// them literally: "a.b" becomes "a\.b". Bytes from 0x80 up pass unchanged, which keeps UTF-8
// sequences whole. The cast to unsigned char matters because isalnum() is undefined for negative
// values.
std::string escapedLiteral(std::string_view word) {
    std::string out;
    for (char c : word) {
        const auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || u >= 0x80)) out += '\\';
        out += c;
    }
    return out;
}

// Cue words must be lower case: phrases are searched as they stand in lower-cased evidence. The
// order within a list decides which terms a suggestion shows.
std::vector<CueList> makeCues() {
    const std::vector<std::pair<Category, std::vector<std::string_view>>> words = {
        {Category::talent,
         {"audition", "casting", "callback", "self tape", "booking", "role", "talent", "client", "manager",
          "representation"}},
        {Category::sports,
         {"practice", "training", "workout", "game", "season", "coach", "player", "team", "draft",
          "tournament"}},
        {Category::brands,
         {"brand", "campaign", "sponsor", "partnership", "activation", "deliverable", "creative deck",
          "endorsement", "collab"}},
        {Category::media,
         {"press", "interview", "podcast", "reporter", "editor", "publication", "publicist", "coverage",
          "feature story"}},
        {Category::business,
         {"contract", "invoice", "payment", "legal", "lawyer", "agreement", "signature", "terms",
          "commission"}},
    };
    std::vector<CueList> table;
    for (const auto &[category, list] : words) {
        CueList entry{category, {}};
        for (std::string_view word : list) {
            Cue cue{word, nullptr};
            // A word with a blank keeps a null pattern; found() makes the same test for a blank
            // and then never looks at the pattern.
            if (word.find(' ') == std::string_view::npos) {
                try {
                    cue.pattern = std::make_unique<text::Regex>(
                        "\\b" + escapedLiteral(word) + "\\b", text::Regex::Options{.caseInsensitive = true});
                } catch (const text::RegexError &) {
                    // the word then never counts
                }
            }
            entry.cues.push_back(std::move(cue));
        }
        table.push_back(std::move(entry));
    }
    return table;
}

const std::vector<CueList> &cues() {
    // Built once, since compiling the patterns for every thread would be wasteful; the language
    // makes this initialization safe when several threads arrive together.
    static const std::vector<CueList> table = makeCues();
    return table;
}

bool found(const Cue &cue, const std::string &evidence) {
    // A phrase also matches inside longer text, so "creative decks" counts for "creative deck",
    // while the single word "role" is not found in "roles".
    if (cue.word.find(' ') != std::string_view::npos) return evidence.find(cue.word) != std::string::npos;
    return cue.pattern && cue.pattern->search(evidence);
}

// The recent texts of both sides, lower-cased, curly apostrophes made straight.
std::string evidenceText(const ContactThread &thread, Date windowStart) {
    const auto &messages = thread.messages;
    // The size test keeps the unsigned subtraction from wrapping on short threads. With 300
    // messages reading starts at index 60; with 100 it starts at 0.
    const std::size_t from = messages.size() > kRecentMessages ? messages.size() - kRecentMessages : 0;
    std::vector<std::string> texts;
    for (std::size_t i = from; i < messages.size(); ++i)
        if (messages[i].date >= windowStart) texts.push_back(messages[i].text);
    // The line feed between texts keeps a phrase from matching across two messages: one ending in
    // "self" and the next starting with "tape" do not make "self tape".
    return text::replaceAll(text::lower(text::join(texts, "\n")), "\u2019", "'");
}

// The cheap refusals come first, so the evidence is only joined and searched for threads that can
// still yield a suggestion.
std::optional<Suggestion> classify(const ContactThread &thread, Date windowStart) {
    if (PriorityInbox::isLikelySpamHandle(thread.handleID)) return std::nullopt;
    const auto own = std::count_if(thread.messages.begin(), thread.messages.end(),
                                   [](const RawMessage &m) { return m.isFromMe; });
    if (static_cast<std::size_t>(own) < kMinOwnMessages) return std::nullopt;

    const std::string evidence = evidenceText(thread, windowStart);
    std::optional<Category> winner;
    std::vector<std::string> winnerTerms;
    bool tied = false;
    for (const auto &list : cues()) {
        std::vector<std::string> terms;
        // Each cue adds at most one term however often it occurs, so ten mentions of "contract"
        // still count as one.
        for (const auto &cue : list.cues)
            if (found(cue, evidence)) terms.emplace_back(cue.word);
        if (terms.empty()) continue;
        // Only a strictly larger count takes the lead, and it clears any tie among smaller ones.
        // Counts of 2, 2, 3 give the third category; 3, 2, 3 end tied and give none.
        if (!winner || terms.size() > winnerTerms.size()) {
            winner = list.category;
            winnerTerms = std::move(terms);
            tied = false;
        } else if (terms.size() == winnerTerms.size()) {
            tied = true;
        }
    }
    if (!winner || tied || winnerTerms.size() < kMinCues) return std::nullopt;

    Suggestion suggestion;
    suggestion.id = stableID(thread.handleID, *winner);
    suggestion.handleID = thread.handleID;
    suggestion.displayName = thread.displayName;
    suggestion.category = *winner;
    // The score is taken before the terms are cut: five cues found give a score of 5 but only the
    // first three as evidence.
    suggestion.score = static_cast<std::int64_t>(winnerTerms.size());
    if (winnerTerms.size() > kEvidenceTerms) winnerTerms.resize(kEvidenceTerms);
    suggestion.evidenceTerms = std::move(winnerTerms);
    return suggestion;
}

} // namespace

std::vector<Suggestion> suggestions(const std::vector<ContactThread> &threads, Date now) {
    const Date windowStart = now.adding(-kWindowSeconds);
    std::vector<Suggestion> out;
    for (const auto &thread : threads)
        if (auto suggestion = classify(thread, windowStart)) out.push_back(std::move(*suggestion));
    // Names compare as texts: canonical forms, code point by code point, no case folding.
    std::vector<std::pair<std::string, Suggestion>> keyed;
    keyed.reserve(out.size());
    // The sort key is finished as a string of its own before the pair's construction moves s, so
    // reading s in the same call is sound. Computing keys here also normalizes each name once
    // instead of at every comparison.
    for (auto &s : out)
        keyed.emplace_back(text::nfc(s.displayName.value_or(s.handleID)), std::move(s));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        // Higher scores go first, so this comparison runs the other way from the one on names.
        // Suggestions equal in both keep their thread order through the stable sort.
        if (a.second.score != b.second.score) return a.second.score > b.second.score;
        return a.first < b.first;
    });
    // The elements were moved from above; they are dropped and the list is refilled in sorted
    // order.
    out.clear();
    for (auto &[key, s] : keyed)
        out.push_back(std::move(s));
    return out;
}

// The handle is hashed exactly as given, so another spelling of the same address gives another id.
// The category is part of the key, so a contact whose category changes gets a new id.
std::string stableID(std::string_view handle, Category category) {
    std::string key(handle);
    key += '|';
    key += rawValue(category);
    return "relationship-" + fnv1a64Hex(key);
}

std::string_view rawValue(Category category) { return kRawValues.word(category); }
std::optional<Category> categoryFromRaw(std::string_view raw) { return kRawValues.value(raw); }
std::string_view displayName(Category category) { return kDisplayNames.word(category); }
std::string_view suggestedSymbol(Category category) { return kSymbols.word(category); }
std::string_view suggestedAccentWord(Category category) { return kAccentWords.word(category); }

} // namespace brevane::KivRelationshipClassifier
