/*
 * Builds the prompts that ask a model for memory changes and session notes, and turns its answers
 * into an updated entry list. A round runs from extractionPrompt, which numbers the entries,
 * through parseOps to apply, which finishes with trimmed to enforce the caps. Refs are positions
 * in the numbered list, so apply must be given the same entries in the same order as the prompt
 * was. render produces the dated, sectioned text, and migrate turns an old free-text memory into
 * facts.
 */
#include "Brevane/companion/CoachMemory.hpp"

#include <algorithm>
#include <set>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Line.hpp"
#include "Brevane/foundation/Text.hpp"

namespace brevane::CoachMemory {

namespace {

using Kind = MemoryEntry::Kind;

// Verbatim texts (UTF-8).
// clang-format off
constexpr std::string_view kInstruction = R"(Emit ONLY a JSON object of memory operations — no prose:
{"ops":[
  {"op":"add","kind":"fact|goal|commitment","text":"..."},
  {"op":"resolve","ref":3},
  {"op":"remove","ref":5}
]}
Rules: "fact" = durable relationship/person facts. "goal" = what the user wants to change. "commitment" = a specific action the user said they'd take. "resolve" marks a goal/commitment done (ref = entry number). "remove" deletes wrong or obsolete entries. Add only what matters next session — usually 0-2 ops. No duplicates of existing entries. {"ops":[]} if nothing qualifies.)";

constexpr std::string_view kSessionPrompt = R"(Summarize this coaching session in ONE sentence (max 25 words) capturing what we worked on and where it landed — the note a coach would keep. Reply with only the sentence.)";
// clang-format on

constexpr std::size_t kMigratedFacts = 10;

// Facts and sessions have no open or done state to show, so numbered prints that mark only for
// these two kinds.
bool showsDone(Kind kind) { return kind == Kind::goal || kind == Kind::commitment; }

std::optional<Op> readOp(const json::Json &value) {
    // An empty result here makes parseOps drop the whole answer, not just this element.
    if (!value.is_object()) return std::nullopt;
    // Only "op" is required. The other fields stay optional because their need depends on the
    // operation, which apply checks one by one.
    return Op{json::getString(value, "op"), json::optString(value, "kind"), json::optString(value, "text"),
              json::optInt(value, "ref")};
}

// The entry a ref points at in the list as numbered, or none outside 1...count.
const MemoryEntry *referenced(const std::vector<MemoryEntry> &reference,
                              const std::optional<std::int64_t> &ref) {
    // The test for values below 1 comes before the unsigned cast, so a negative ref cannot wrap
    // into a huge number. With three entries, refs 1 to 3 map to indexes 0 to 2, and 0 or 4 gives
    // null.
    if (!ref || *ref < 1 || static_cast<std::uint64_t>(*ref) > reference.size()) return nullptr;
    return &reference[static_cast<std::size_t>(*ref - 1)];
}

// Covers LF, VT, FF, CR, NEL and the Unicode line and paragraph separators. CR LF counts as two
// breaks, which leaves an empty line between them that migrate skips.
bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Space separators and tab: white space that is not a line break.
bool isHorizontalSpace(char32_t c) {
    // Tab is a control character in Unicode, not a space separator, so it needs its own test.
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// The result is a view into the caller's text, which must outlive it. Text made up only of dropped
// characters ends as an empty view.
template <class Pred> std::u32string_view trimmedBy(std::u32string_view s, Pred drop) {
    while (!s.empty() && drop(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && drop(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::string numbered(const std::vector<MemoryEntry> &entries) {
    if (entries.empty()) return "(none yet)";
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MemoryEntry &e = entries[i];
        // The number is the index plus one, the value referenced() later maps back: the entry at
        // index 2 is listed as 3.
        std::string line = std::to_string(i + 1) + ". [" + std::string(MemoryEntry::word(e.kind)) + "]";
        if (showsDone(e.kind)) line += e.done ? " [done]" : " [open]";
        lines.push_back(line + " " + text::untrustedLine(e.text));
    }
    return text::join(lines, "\n");
}

std::string extractionPrompt(const std::vector<MemoryEntry> &entries, std::string_view recentTurns) {
    return "You maintain a texting coach's memory about one user. Current entries:\n" + numbered(entries) +
           "\n\nLatest exchange in this coaching session:\n" + std::string(recentTurns) + "\n\n" +
           std::string(kInstruction);
}

std::vector<Op> parseOps(std::string_view answer) {
    // Taking the span from the first "{" to the last "}" lets prose or a code fence around the
    // object pass, as in: Sure! {"ops":[]} Done.
    const std::size_t first = answer.find('{');
    const std::size_t last = answer.rfind('}');
    // The order test covers text such as "} {", where the length computed below would underflow.
    if (first == std::string_view::npos || last == std::string_view::npos || last < first) return {};
    const auto envelope = json::tryParseBounded(answer.substr(first, last - first + 1));
    if (!envelope || !envelope->is_object()) return {};
    try {
        std::vector<Op> ops;
        for (const json::Json &value : json::getArray(*envelope, "ops")) {
            auto op = readOp(value);
            // Operations already read are discarded too, so an answer takes effect as a whole or
            // not at all.
            if (!op) return {};
            ops.push_back(std::move(*op));
        }
        return ops;
    } catch (const json::DecodeError &) {
        return {}; // one unreadable operation discards them all
    }
}

std::vector<MemoryEntry> apply(const std::vector<Op> &ops, const std::vector<MemoryEntry> &entries,
                               Date now) {
    // Changes go to a copy while entries stays as numbered, so additions never shift a ref. With
    // three entries, an "add" followed by "remove" with ref 4 does not hit the new entry, because
    // 4 is outside the original list.
    std::vector<MemoryEntry> working = entries;
    // Removals are gathered by id and carried out after the loop, so an entry both resolved and
    // removed in one answer ends up removed.
    std::set<std::string> removals;
    for (const Op &op : ops) {
        if (op.op == "add") {
            if (!op.text || !op.kind) continue;
            const auto kind = MemoryEntry::kindFromWord(*op.kind);
            // Session entries cannot be added through operations, even if the model sends that
            // kind.
            if (!kind || kind == Kind::session) continue;
            std::string trimmedText = text::trim(*op.text);
            if (trimmedText.empty()) continue;
            // Compares the trimmed text exactly and across all kinds. Searching working instead of
            // entries also catches a text added twice in the same answer.
            if (std::any_of(working.begin(), working.end(),
                            [&](const MemoryEntry &e) { return e.text == trimmedText; }))
                continue;
            working.push_back({makeUUID(), *kind, std::move(trimmedText), now, false});
        } else if (op.op == "resolve") {
            if (const MemoryEntry *target = referenced(entries, op.ref))
                for (MemoryEntry &e : working)
                    if (e.id == target->id) e.done = true;
        } else if (op.op == "remove") {
            if (const MemoryEntry *target = referenced(entries, op.ref)) removals.insert(target->id);
        }
    }
    std::erase_if(working, [&](const MemoryEntry &e) { return removals.count(e.id) > 0; });
    return trimmed(std::move(working));
}

// Enforces the session cap first and the total cap second. Both drop from the front of the list,
// so the list must run from oldest to newest, as apply keeps it by appending.
std::vector<MemoryEntry> trimmed(std::vector<MemoryEntry> entries) {
    const auto sessions = static_cast<std::size_t>(std::count_if(
        entries.begin(), entries.end(), [](const MemoryEntry &e) { return e.kind == Kind::session; }));
    if (sessions > maxSessions) {
        std::size_t excess = sessions - maxSessions;
        // The counter is captured by reference, so copies of the predicate share it. With ten
        // sessions the excess is 2: the first two go and the later eight stay.
        std::erase_if(entries, [&](const MemoryEntry &e) {
            if (excess == 0 || e.kind != Kind::session) return false;
            --excess;
            return true;
        });
    }
    // Each pass removes one entry: the first done one, else the first fact, else the front entry.
    // With 42 entries of which one is done, that one goes first and then the earliest fact.
    while (entries.size() > maxEntries) {
        auto victim =
            std::find_if(entries.begin(), entries.end(), [](const MemoryEntry &e) { return e.done; });
        if (victim == entries.end())
            victim = std::find_if(entries.begin(), entries.end(),
                                  [](const MemoryEntry &e) { return e.kind == Kind::fact; });
        if (victim == entries.end()) victim = entries.begin();
        entries.erase(victim);
    }
    return entries;
}

std::string sessionSummaryPrompt(std::string_view turns) {
    return std::string(kSessionPrompt) + "\n\n" + std::string(turns);
}

// Each line with content becomes one undone fact dated now. For example, "- likes tea", a blank
// line and "• runs" give the two facts "likes tea" and "runs".
std::vector<MemoryEntry> migrate(std::string_view blob, Date now) {
    std::vector<MemoryEntry> out;
    const std::u32string points = text::toCodePoints(blob);
    std::u32string_view rest(points);
    // The limit counts facts stored, not lines read, so blank lines do not use it up.
    while (out.size() < kMigratedFacts) {
        const auto cut = std::find_if(rest.begin(), rest.end(), isLineBreak);
        std::u32string_view line = rest.substr(0, static_cast<std::size_t>(cut - rest.begin()));
        line = trimmedBy(line, isHorizontalSpace);
        // Strips bullets from both ends, so a hyphen closing a line is lost as well, while hyphens
        // inside the text stay.
        line = trimmedBy(line, [](char32_t c) { return c == U'-' || c == U'•' || c == U' '; });
        if (!line.empty()) out.push_back({makeUUID(), Kind::fact, text::fromCodePoints(line), now, false});
        // The last line has no break after it. Stopping here keeps the prefix removal below from
        // stepping past the end.
        if (cut == rest.end()) break;
        rest.remove_prefix(static_cast<std::size_t>(cut - rest.begin()) + 1);
    }
    return out;
}

std::string shortDate(Date date, const Calendar & /*calendar: always Gregorian here*/) {
    UErrorCode status = U_ZERO_ERROR;
    // No zone is set, so ICU uses its default one, and the same instant can show a different day
    // on another machine.
    icu::SimpleDateFormat format(icu::UnicodeString(u"MMM d"), icu::Locale::getDefault(), status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString out;
    // ICU counts dates in milliseconds since the epoch, hence the factor of 1000.
    format.format(date.unixSeconds() * 1000.0, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::string render(const std::vector<MemoryEntry> &entries, const Calendar &calendar) {
    struct Section {
        std::string_view title;
        // Points into the caller's list, which is not changed while the sections exist.
        std::vector<const MemoryEntry *> entries;
    };
    std::array<Section, 4> sections{{{"Things I've learned", {}},
                                     {"My goals", {}},
                                     {"Commitments I made (check in on these)", {}},
                                     {"Past sessions", {}}}};
    for (const MemoryEntry &e : entries) {
        switch (e.kind) {
        case Kind::fact:
            sections[0].entries.push_back(&e);
            break;
        case Kind::goal:
            // Finished goals, and finished commitments below, are left out of the text although
            // they may still be in the list.
            if (!e.done) sections[1].entries.push_back(&e);
            break;
        case Kind::commitment:
            if (!e.done) sections[2].entries.push_back(&e);
            break;
        case Kind::session:
            sections[3].entries.push_back(&e);
            break;
        }
    }
    auto &past = sections[3].entries;
    // Keeps the last eight sessions, so the cap holds even for a list that never went through
    // trimmed.
    if (past.size() > maxSessions)
        past.erase(past.begin(), past.end() - static_cast<std::ptrdiff_t>(maxSessions));
    std::vector<std::string> lines;
    for (const Section &section : sections) {
        // A section without entries gets no heading, so a list with nothing to show yields empty
        // text.
        if (section.entries.empty()) continue;
        lines.push_back(std::string(section.title) + ":");
        for (const MemoryEntry *e : section.entries)
            // Written by the model, maybe from others' words: quoted, never a line of the user's.
            lines.push_back("- (" + shortDate(e->date, calendar) + ") " +
                            text::Line::quoted(text::Outside{e->text}).text());
    }
    return text::join(lines, "\n");
}

} // namespace brevane::CoachMemory
