// The checks of a story plan against its prepared material (part of UsFilmAnalyzer).
#include "Brevane/reports/UsFilmAnalyzer.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unicode/uchar.h>

#include "Brevane/foundation/Text.hpp"

namespace brevane::UsFilmAnalyzer {

namespace {

using Error = UsFilmValidationError;
using Case = UsFilmValidationError::Case;
using Lookup = std::map<std::string, const UsFilmMessage *>;

// The copy limits count characters of trimmed text and are inclusive: a headline of exactly 72
// passes.
constexpr std::size_t kHeadlineLimit = 72;
constexpr std::size_t kBodyLimit = 120;
constexpr std::size_t kCaptionLimit = 90;
constexpr std::size_t kFewestBeats = 4;
constexpr std::size_t kMostBeats = 6;

// Tests the Unicode category on code points, so decimal digits of other scripts count too, while a
// number spelled out in letters does not.
bool hasDecimalDigit(std::string_view s) {
    const std::u32string points = text::toCodePoints(s);
    return std::any_of(points.begin(), points.end(), [](char32_t c) {
        return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
    });
}

// Keeps numbers, links and addresses out of generated wording: "3 years" fails, "three years"
// passes. Trimming affects only the check; the plan keeps its original string.
bool passesCopy(std::string_view raw, std::size_t limit) {
    const std::string s = text::trim(raw);
    return !s.empty() && text::characterCount(s) <= limit && !hasDecimalDigit(s) &&
           text::lower(s).find("http") == std::string::npos && s.find('@') == std::string::npos;
}

bool passesCopy(const UsFilmCopy &copy) {
    return passesCopy(copy.headline, kHeadlineLimit) && passesCopy(copy.body, kBodyLimit);
}

// fullMatch, not search: ICU's "$" also matches before a final line break, so "intro\n" would pass.
bool passesBeatID(std::string_view id) {
    static const text::Regex pattern("[a-z][a-z0-9_]{0,31}");
    return pattern.fullMatch(id);
}

// When the material repeats an id (only outside preparation), the first message with it wins.
Lookup lookup(const UsFilmPreparedRelationship &prepared) {
    // The map stores pointers into prepared.messages, so that vector has to stay alive and
    // unchanged while the lookup is in use.
    Lookup out;
    for (const UsFilmMessage &m : prepared.messages)
        out.emplace(m.id, &m);
    return out;
}

std::set<UsFilmStatKey> eligibleKeys(const UsFilmPreparedRelationship &prepared) {
    std::set<UsFilmStatKey> out;
    for (const UsFilmStatistic &s : prepared.stats.eligibleStatistics())
        out.insert(s.key);
    return out;
}

// Resolves cited IDs and records them in `used`, which the caller carries from beat to beat, so
// citing a message twice fails within one beat as well as across beats. When it throws, IDs
// accepted before the bad one stay in `used`. Preparation admits texts up to 1200 characters but a
// citation only up to 280, so a message can be in the sample and still be refused here.
std::vector<const UsFilmMessage *> validatedMessages(const std::vector<std::string> &ids,
                                                     const Lookup &messages, std::set<std::string> &used) {
    std::vector<const UsFilmMessage *> out;
    for (const std::string &id : ids) {
        const auto it = messages.find(id);
        if (it == messages.end()) throw Error(Case::missingMessage);
        if (text::characterCount(it->second->text) > maximumQuoteCharacters) throw Error(Case::unsafeQuote);
        if (!used.insert(id).second) throw Error(Case::unsafeQuote);
        out.push_back(it->second);
    }
    return out;
}

// Caption and ID are checked before the rules of the kind, so a beat with several problems reports
// only the first in that order.
void validateBeat(const UsFilmBeat &beat, const std::set<UsFilmStatKey> &eligible, const Lookup &messages,
                  std::set<std::string> &used) {
    if (!passesCopy(beat.caption, kCaptionLimit)) throw Error(Case::invalidCopy);
    if (!passesBeatID(beat.id)) throw Error(Case::invalidCopy);
    const std::size_t cited = beat.sourceMessageIDs.size();
    auto require = [](bool ok) {
        if (!ok) throw Error(Case::invalidStructure);
    };
    switch (beat.kind) {
    case UsFilmBeatKind::stat:
        // A stat beat needs an eligible key and no cited messages; breaking either part gives the
        // same error.
        if (!beat.statKey || eligible.count(*beat.statKey) == 0 || cited != 0)
            throw Error(Case::unsupportedStatistic);
        return;
    case UsFilmBeatKind::quote:
        require(!beat.statKey && cited >= 1 && cited <= 3);
        validatedMessages(beat.sourceMessageIDs, messages, used);
        return;
    case UsFilmBeatKind::exchange: {
        // Has to come before the pair is indexed: exactly two citations guarantee that pair[0] and
        // pair[1] exist.
        require(!beat.statKey && cited == 2);
        const auto pair = validatedMessages(beat.sourceMessageIDs, messages, used);
        const UsFilmMessage &first = *pair[0];
        const UsFilmMessage &second = *pair[1];
        // The two messages come from different speakers, in time order, at most 172800 seconds (48
        // hours) apart. Equal dates pass, and so does a gap of exactly 48 hours.
        require(first.speaker != second.speaker && first.date <= second.date &&
                second.date.since(first.date) <= maximumExchangeGapSeconds);
        return;
    }
    case UsFilmBeatKind::signature:
        require(!beat.statKey && cited >= 2 && cited <= 4);
        validatedMessages(beat.sourceMessageIDs, messages, used);
        return;
    }
}

bool isStat(const UsFilmBeat &beat) { return beat.kind == UsFilmBeatKind::stat; }

} // namespace

// The order of the checks decides which error is thrown: schema, tone, beat count, mix of kinds,
// duplicate IDs, opening and closing, then the beats in plan order.
void validate(const UsFilmPlan &plan, const UsFilmPreparedRelationship &prepared, UsFilmTone requestedTone) {
    if (plan.schemaVersion != UsFilmPlan::supportedSchemaVersion) throw Error(Case::unsupportedSchema);
    if (plan.tone != requestedTone) throw Error(Case::wrongTone);
    const auto &beats = plan.beats;
    if (beats.size() < kFewestBeats || beats.size() > kMostBeats) throw Error(Case::invalidStructure);
    // Together with the next check this demands at least one stat beat and at least one that cites
    // messages.
    if (std::none_of(beats.begin(), beats.end(), isStat)) throw Error(Case::invalidStructure);
    if (std::all_of(beats.begin(), beats.end(), isStat)) throw Error(Case::invalidStructure);
    std::set<std::string> ids;
    for (const UsFilmBeat &beat : beats)
        if (!ids.insert(beat.id).second) throw Error(Case::invalidStructure);
    if (!passesCopy(plan.opening.headline, kHeadlineLimit) || !passesCopy(plan.opening.body, kBodyLimit) ||
        !passesCopy(plan.closing.headline, kHeadlineLimit) || !passesCopy(plan.closing.body, kBodyLimit))
        throw Error(Case::invalidCopy);
    const auto eligible = eligibleKeys(prepared);
    const Lookup messages = lookup(prepared);
    std::set<std::string> used;
    for (const UsFilmBeat &beat : beats)
        validateBeat(beat, eligible, messages, used);
}

UsFilmPlanReview review(const UsFilmPlan &plan, const UsFilmPreparedRelationship &prepared,
                        UsFilmTone requestedTone) {
    UsFilmPlanReview out;
    // A set, so a code raised by several beats appears once and the final list is in alphabetical
    // order.
    std::set<std::string> codes;
    if (plan.schemaVersion != UsFilmPlan::supportedSchemaVersion) codes.insert("unsupported_schema");
    if (plan.tone != requestedTone) codes.insert("wrong_tone");
    // Must be read before the opening and closing checks add codes, since it only asks whether the
    // set is still empty.
    out.schemaAndToneAreValid = codes.empty();
    out.openingIsValid = passesCopy(plan.opening);
    out.closingIsValid = passesCopy(plan.closing);
    if (!out.openingIsValid) codes.insert("invalid_opening");
    if (!out.closingIsValid) codes.insert("invalid_closing");

    const auto eligible = eligibleKeys(prepared);
    const Lookup messages = lookup(prepared);
    std::set<std::string> seen;
    std::set<std::string> used;
    for (const UsFilmBeat &beat : plan.beats) {
        // The ID is taken before the beat is judged, so when the first of two beats with the same
        // ID fails, the second is still skipped as a duplicate.
        if (!seen.insert(beat.id).second) {
            codes.insert("duplicate_beat_id");
            continue;
        }
        std::set<std::string> trial = used; // a failing beat uses up none of its messages
        try {
            validateBeat(beat, eligible, messages, trial);
            out.validBeats.push_back(beat);
            // Committed only after the beat passes. Beats run in plan order, so of two that cite
            // the same message the earlier passing one gets it.
            used = std::move(trial);
        } catch (const Error &error) {
            codes.insert(error.rejectionCode(beat.kind));
        }
    }

    // Judged on the beats as submitted, not on validBeats, which may therefore hold fewer than
    // four without this code. An empty plan gets all three codes, because none_of and all_of are
    // both true on an empty range.
    const auto &beats = plan.beats;
    if (beats.size() < kFewestBeats || beats.size() > kMostBeats) codes.insert("invalid_beat_count");
    if (std::none_of(beats.begin(), beats.end(), isStat)) codes.insert("missing_statistic");
    if (std::all_of(beats.begin(), beats.end(), isStat)) codes.insert("missing_message_beat");
    out.rejectionCodes.assign(codes.begin(), codes.end());
    return out;
}

} // namespace brevane::UsFilmAnalyzer
