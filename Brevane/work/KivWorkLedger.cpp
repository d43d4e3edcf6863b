// Ledger records, title matching and the "work-ledger.json" file.
#include "Brevane/work/KivWorkLedger.hpp"

#include "Brevane/foundation/EnumWords.hpp"
#include <unicode/uchar.h>

#include <algorithm>

#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

namespace brevane::KivWorkLedger {

namespace {

constexpr const char *kFileName = "work-ledger.json";

// Compares whole tokens exactly, so the caller must pass them lower-cased.
bool isStopword(std::string_view token) {
    static constexpr std::string_view kStopwords[] = {
        "a",     "an",   "the",   "to",  "for", "of",  "on",   "in", "at",  "with",  "and",   "or",
        "about", "your", "their", "his", "her", "him", "them", "my", "our", "given", "final",
    };
    return std::find(std::begin(kStopwords), std::end(kStopwords), token) != std::end(kStopwords);
}

// Folds word forms together so that "started" and "start" count as one shared token. The lookup
// runs once and its result is not looked up again, so each target must already be the final form.
std::string alias(std::string token) {
    static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
        {"brokerage", "broker"}, {"started", "start"},  {"starting", "start"},
        {"travelling", "trip"},  {"traveling", "trip"}, {"travel", "trip"},
    };
    for (const auto &[from, to] : kAliases)
        if (token == from) return std::string(to);
    return token;
}

// A character belongs to a token when its first scalar is alphabetic or numeric.
bool isTokenCharacter(const std::string &character) {
    if (text::isDigitCharacter(character)) return true;
    const std::u32string cps = text::toCodePoints(character);
    // Judging by the first code point keeps a letter and the combining marks after it together in
    // one token.
    return !cps.empty() && u_hasBinaryProperty(static_cast<UChar32>(cps.front()), UCHAR_ALPHABETIC);
}

// The field names and the plain-number dates are the file format; decodeEntry reads the same
// names, so both must change together.
json::Json encodeEntry(const Entry &e) {
    json::Json j = json::Json::object();
    j["id"] = e.id;
    j["kind"] = std::string(KivWorkQueue::rawValue(e.kind));
    j["handleID"] = e.handleID;
    j["title"] = e.title;
    j["titleKey"] = e.titleKey;
    j["anchorDate"] = e.anchorDate.seconds;
    j["status"] = std::string(rawValue(e.status));
    j["statusAt"] = e.statusAt.seconds;
    json::putOptional(j, "revivedFrom", e.revivedFrom);
    return j;
}

// An unknown kind or status word throws, and decode does not catch it, so one bad entry makes the
// whole ledger undecodable. A newly added status is therefore unreadable to a build that lacks its
// word.
Entry decodeEntry(const json::Json &j) {
    if (!j.is_object()) throw json::DecodeError("ledger entry is not an object");
    auto kind = KivWorkQueue::kindFromRaw(json::getString(j, "kind"));
    if (!kind) throw json::DecodeError("unknown kind");
    auto status = statusFromRaw(json::getString(j, "status"));
    if (!status) throw json::DecodeError("unknown status");
    json::getString(j, "titleKey"); // required, then recomputed
    // The constructor derives the title key afresh, so stored entries follow the current alias and
    // stop word rules whatever key the file holds.
    return Entry(json::getString(j, "id"), *kind, json::getString(j, "handleID"), json::getString(j, "title"),
                 Date{json::getDouble(j, "anchorDate")}, *status, Date{json::getDouble(j, "statusAt")},
                 json::optString(j, "revivedFrom"));
}

constexpr EnumWords kStatusWords{std::array<std::pair<Status, std::string_view>, 4>{{
    {Status::open, "open"},
    {Status::done, "done"},
    {Status::dismissed, "dismissed"},
    {Status::snoozed, "snoozed"},
}}};

} // namespace

std::string_view rawValue(Status value) { return kStatusWords.word(value); }

std::optional<Status> statusFromRaw(std::string_view raw) { return kStatusWords.value(raw); }

// titleKey is computed from the member title, since the parameter has been moved from by then.
// This depends on title being declared before titleKey in the struct. The qualified call is needed
// because the member hides the function of the same name.
Entry::Entry(std::string id_, KivWorkQueue::Kind kind_, std::string handleID_, std::string title_,
             Date anchorDate_, Status status_, Date statusAt_, std::optional<std::string> revivedFrom_)
    : id(std::move(id_)), kind(kind_), handleID(std::move(handleID_)), title(std::move(title_)),
      titleKey(KivWorkLedger::titleKey(title)), anchorDate(anchorDate_), status(status_), statusAt(statusAt_),
      revivedFrom(std::move(revivedFrom_)) {}

Entry::Entry(const KivWorkQueue::Item &item, Status status_, Date statusAt_,
             std::optional<std::string> revivedFrom_)
    : Entry(item.id, item.kind, item.handleID, item.title, item.evidence.date, status_, statusAt_,
            std::move(revivedFrom_)) {}

// Relies on the same declaration order as Entry: title first, then the key computed from it.
ScheduledHold::ScheduledHold(std::string title_, std::string handleID_, Date dueAt_)
    : title(std::move(title_)), titleKey(KivWorkLedger::titleKey(title)), handleID(std::move(handleID_)),
      dueAt(dueAt_) {}

// "Started the brokerage account for Ann" becomes account, ann, broker and start: aliases are
// applied, "the" and "for" dropped, and the set removes repeats and word order.
std::set<std::string> tokens(std::string_view title) {
    // NFC so that canonically equivalent spellings give the same tokens.
    const std::string lowered = text::replaceAll(text::nfc(text::lower(title)), "lumora kiv", "platform");
    std::set<std::string> result;
    std::string run;
    auto flush = [&] {
        if (run.empty()) return;
        std::string token = alias(std::move(run));
        // A moved-from string has an unspecified value, so it is cleared before the next word is
        // collected.
        run.clear();
        if (!isStopword(token)) result.insert(std::move(token));
    };
    for (const std::string &character : text::characters(lowered)) {
        if (isTokenCharacter(character))
            run += character;
        else
            flush();
    }
    // A title that ends in a letter or number has no separator after it; without this call its
    // last word would be lost.
    flush();
    return result;
}

// Titles that differ only in word order, repeats, punctuation or stop words share a key: "Call
// Ann" and "Ann: call" both give "ann call".
std::string titleKey(std::string_view title) {
    // std::set orders UTF-8 bytes, which is the order of Unicode scalar values.
    const auto set = tokens(title);
    return text::join(std::vector<std::string>(set.begin(), set.end()), " ");
}

double similarity(std::string_view a, std::string_view b) { return similarity(tokens(a), tokens(b)); }

double similarity(const std::set<std::string> &ta, const std::set<std::string> &tb) {
    // Avoids dividing zero by zero, and means that two titles without tokens do not match each
    // other.
    if (ta.empty() || tb.empty()) return 0.0;
    std::size_t shared = 0;
    for (const auto &t : ta)
        shared += tb.count(t);
    // Shared tokens sit in both sizes, so they are subtracted once: sets of 3 and 4 with 3 in
    // common give 3 / 4 = 0.75.
    const std::size_t either = ta.size() + tb.size() - shared;
    return static_cast<double>(shared) / static_cast<double>(either);
}

// Short titles move in large steps: call, ann, lease against call, ann scores 2/3 and matches,
// while against call, ann, rent it scores 2/4 and does not.
bool sameObligation(std::string_view a, std::string_view b) { return similarity(a, b) >= matchBar; }

std::filesystem::path fileURL(const std::optional<std::filesystem::path> &directory) {
    if (directory) return *directory / kFileName;
    return PlatformPaths::fromEnvironment().supportFolder / kFileName;
}

std::string encode(const std::vector<Entry> &entries) {
    json::Json array = json::Json::array();
    for (const Entry &e : entries)
        array.push_back(encodeEntry(e));
    return json::write(array);
}

// All or nothing: the first bad element throws, and the entries decoded so far are dropped.
std::vector<Entry> decode(std::string_view bytes) {
    const json::Json root = json::parse(bytes);
    if (!root.is_array()) throw json::DecodeError("ledger is not an array");
    std::vector<Entry> entries;
    entries.reserve(root.size());
    for (const auto &element : root)
        entries.push_back(decodeEntry(element));
    return entries;
}

std::vector<Entry> load(const std::optional<std::filesystem::path> &directory) {
    StoredFile file(fileURL(directory));
    return file.load<std::vector<Entry>>(decode, {});
}

void save(const std::vector<Entry> &entries, const std::optional<std::filesystem::path> &directory) {
    // The block also covers finding the path and encoding, so those failures are swallowed like a
    // failed write.
    try {
        StoredFile file(fileURL(directory));
        // Decoding the file on disk first lets StoredFile move an undecodable one aside.
        file.load<bool>([](std::string_view bytes) { return !decode(bytes).empty(); }, false);
        file.save(encode(entries));
    } catch (const std::exception &) {
        // The ledger is best effort: a failed write leaves the previous file in place.
    }
}

} // namespace brevane::KivWorkLedger
