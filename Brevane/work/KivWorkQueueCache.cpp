/*
 * Keeps found work items and one fingerprint per conversation in a JSON file, and works out which
 * conversations need another look. Comparing current and stored fingerprints gives the changed
 * handles. For one of these, appendedAfterMessageCount tells whether messages were merely added;
 * analysisWindow takes that count and cuts the conversation to the new messages plus some context,
 * and acceptsNewTaskAnchor checks positions against the start index it sets. load and save both
 * run decodeSnapshot on the file, so its layout must match what encodeItem and save write.
 */
#include "Brevane/work/KivWorkQueueCache.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

namespace brevane::KivWorkQueueCache {

namespace {

constexpr const char *kFileName = "work-intelligence-cache.json";
// Discovery once stored this label as the name of a person without one; read as no name, so the
// item is named where shown like every other nameless person.
constexpr std::string_view kFormerNamelessLabel = "Unknown contact";

// A decimal integer with an optional sign, in 64 bits, not negative.
std::optional<std::int64_t> parseCount(std::string_view piece) {
    // The sign is handled here because std::from_chars takes a minus but no plus. "+7" gives 7,
    // "-0" gives 0, "-7" is refused.
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        const bool negative = piece.front() == '-';
        piece.remove_prefix(1);
        // A second sign must be caught here, as from_chars would read the rest of "+-0" as zero.
        if (piece.empty() || piece.front() == '+' || piece.front() == '-') return std::nullopt;
        if (negative) {
            // "-0" is zero; any other negative value is refused.
            if (piece.find_first_not_of('0') != std::string_view::npos) return std::nullopt;
        }
    }
    if (piece.empty()) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // Digits must fill the whole piece, so "12x" fails, and a number beyond 64 bits is reported
    // through ec.
    if (ec != std::errc() || end != piece.data() + piece.size() || value < 0) return std::nullopt;
    return value;
}

std::optional<double> parseSeconds(std::string_view piece) {
    // strtod skips leading white space by itself, so " 12" has to be refused beforehand.
    if (piece.empty() || text::isWhiteSpaceOrNewline(static_cast<unsigned char>(piece.front())))
        return std::nullopt;
    // A string_view need not end in a null character, which strtod requires.
    const std::string owned(piece);
    char *end = nullptr;
    errno = 0;
    const double value = std::strtod(owned.c_str(), &end);
    if (end != owned.c_str() + owned.size()) return std::nullopt;
    return value;
}

// Stores the date's raw seconds field, not Unix seconds; decodeMessage puts the same number back,
// so the two must change together.
json::Json encodeMessage(const RawMessage &m) {
    return json::Json{
        {"date", m.date.seconds}, {"isFromMe", m.isFromMe}, {"text", m.text}, {"isRead", m.isRead}};
}

RawMessage decodeMessage(const json::Json &j) {
    if (!j.is_object()) throw json::DecodeError("stored message is not an object");
    RawMessage m;
    m.date = Date{json::getDouble(j, "date")};
    m.isFromMe = json::getBool(j, "isFromMe");
    m.text = json::getString(j, "text");
    m.isRead = json::getBool(j, "isRead");
    return m;
}

// The age is left out on purpose of the format: decodeItem computes it afresh from the evidence
// date, since a stored age would be stale on reading.
json::Json encodeItem(const KivWorkQueue::Item &item) {
    json::Json j = json::Json::object();
    j["id"] = item.id;
    j["kind"] = std::string(KivWorkQueue::rawValue(item.kind));
    j["handleID"] = item.handleID;
    json::putOptional(j, "displayName", item.displayName);
    j["title"] = item.title;
    j["reason"] = item.reason;
    j["evidence"] = encodeMessage(item.evidence);
    json::Json context = json::Json::array();
    for (const RawMessage &m : item.context)
        context.push_back(encodeMessage(m));
    j["context"] = std::move(context);
    j["score"] = item.score;
    return j;
}

// nullopt for an item the cache must drop (unknown kind, empty id or handle).
std::optional<KivWorkQueue::Item> decodeItem(const json::Json &j, Date now) {
    if (!j.is_object()) throw json::DecodeError("stored item is not an object");
    std::string id = json::getString(j, "id");
    const std::string kindWord = json::getString(j, "kind");
    std::string handleID = json::getString(j, "handleID");
    auto displayName = json::optString(j, "displayName");
    if (displayName == kFormerNamelessLabel) displayName.reset();
    std::string title = json::getString(j, "title");
    std::string reason = json::getString(j, "reason");
    RawMessage evidence = decodeMessage(json::getObject(j, "evidence"));
    std::vector<RawMessage> context;
    for (const auto &m : json::getArray(j, "context"))
        context.push_back(decodeMessage(m));
    const double score = json::getDouble(j, "score");

    const auto kind = KivWorkQueue::kindFromRaw(kindWord);
    // Checked after all fields are read. An item of unknown kind is dropped alone, but one holding
    // a message that is not an object still fails the whole snapshot.
    if (!kind || id.empty() || handleID.empty()) return std::nullopt;
    // Evidence dated after now gets age zero rather than a negative one.
    const double ageHours = std::max(0.0, now.since(evidence.date) / 3600);
    return KivWorkQueue::Item(std::move(id), *kind, std::move(handleID), std::move(displayName),
                              std::move(title), std::move(reason), std::move(evidence), ageHours, score,
                              std::move(context));
}

// Another version counts as undecodable, so its file is kept aside rather than overwritten.
Snapshot decodeSnapshot(std::string_view bytes, Date now) {
    const json::Json root = json::parse(bytes);
    if (!root.is_object()) throw json::DecodeError("cache is not an object");
    const std::int64_t version = json::getInt(root, "version");
    Snapshot snapshot;
    for (const auto &[handle, value] : json::getObject(root, "fingerprints").items())
        snapshot.fingerprints[handle] = json::asString(value);
    for (const auto &stored : json::getArray(root, "items"))
        if (auto item = decodeItem(stored, now)) snapshot.items.push_back(std::move(*item));
    if (version != kVersion) throw json::DecodeError("unknown cache version");
    return snapshot;
}

} // namespace

// Joins message count, the last message's time in whole seconds and its text length in bytes, for
// example "12|1700000000|34". cursor takes this apart again, so order and separator must agree.
std::string fingerprint(const ContactThread &thread) {
    if (thread.messages.empty()) return "0|0|0";
    const RawMessage &last = thread.messages.back();
    const std::int64_t seconds = dates::clampToInt64(std::round(last.date.unixSeconds()));
    return std::to_string(thread.messages.size()) + "|" + std::to_string(seconds) + "|" +
           std::to_string(last.text.size());
}

// If two threads share a handle, the later one's fingerprint stays.
Fingerprints fingerprints(const std::vector<ContactThread> &threads) {
    Fingerprints result;
    for (const ContactThread &thread : threads)
        result[thread.handleID] = fingerprint(thread);
    return result;
}

// Reports new handles and those with a different fingerprint. A handle found only in previous is
// not reported.
std::set<std::string> changedHandleIDs(const Fingerprints &current, const Fingerprints &previous) {
    std::set<std::string> changed;
    for (const auto &[handle, print] : current) {
        auto found = previous.find(handle);
        if (found == previous.end() || found->second != print) changed.insert(handle);
    }
    return changed;
}

std::optional<ConversationCursor> cursor(std::string_view print) {
    const auto pieces = text::split(print, "|");
    // Exactly three pieces, each of which must parse; otherwise there is no cursor and callers
    // cannot treat the conversation as merely extended.
    if (pieces.size() != 3) return std::nullopt;
    const auto count = parseCount(pieces[0]);
    const auto seconds = parseSeconds(pieces[1]);
    const auto bytes = parseCount(pieces[2]);
    if (!count || !seconds || !bytes) return std::nullopt;
    return ConversationCursor{*count, Date::fromUnixSeconds(*seconds), *bytes};
}

std::optional<std::int64_t> appendedAfterMessageCount(std::string_view current, std::string_view previous) {
    const auto now = cursor(current);
    const auto before = cursor(previous);
    if (!now || !before) return std::nullopt;
    // Without growth in the count, messages were edited or removed rather than added. From
    // "10|500|4" to "13|900|7" the result is 10, the number of messages already seen.
    if (before->messageCount >= now->messageCount) return std::nullopt;
    // A latest message older than before also rules out plain appending; an equal time is
    // accepted.
    if (now->latestMessageDate < before->latestMessageDate) return std::nullopt;
    return before->messageCount;
}

AnalysisWindow analysisWindow(const std::vector<RawMessage> &messages, std::optional<std::int64_t> appended,
                              std::int64_t contextCount, std::int64_t fullScanLimit) {
    const auto count = static_cast<std::int64_t>(messages.size());
    const std::int64_t c = std::max<std::int64_t>(contextCount, 0);
    AnalysisWindow window;
    // An appended count equal to the message count leaves nothing new and goes to the full scan
    // below.
    if (appended && *appended >= 0 && *appended < count) {
        const std::int64_t n = *appended;
        // Takes up to c old messages as context. With 53 messages, n = 50 and c = 8 the window
        // starts at 42 and new evidence at its index 8; with n = 3 it starts at 0 and new evidence
        // at 3.
        const std::int64_t from = n > c ? n - c : 0;
        window.messages.assign(messages.begin() + from, messages.end());
        window.newEvidenceStartIndex = n > c ? c : n;
        return window;
    }
    // The clamp keeps the iterator inside the list: a limit above the count takes everything, a
    // negative one nothing. No start index is set on this path.
    const std::int64_t keep = std::clamp<std::int64_t>(fullScanLimit, 0, count);
    window.messages.assign(messages.end() - keep, messages.end());
    return window;
}

// Both numbers are positions in the window. With a start index of 8, anchor 7 is old context and
// refused, 8 is accepted; without a start index every anchor passes.
bool acceptsNewTaskAnchor(std::int64_t anchor, std::optional<std::int64_t> newEvidenceStartIndex) {
    return !newEvidenceStartIndex || anchor >= *newEvidenceStartIndex;
}

std::filesystem::path fileURL(const std::optional<std::filesystem::path> &directory) {
    if (directory) return *directory / kFileName;
    return PlatformPaths::fromEnvironment().supportFolder / kFileName;
}

std::optional<Snapshot> load(Date now, const std::optional<std::filesystem::path> &directory) {
    StoredFile file(fileURL(directory));
    // nullopt is the fallback value, which lets callers tell a missing result from a snapshot
    // without items.
    return file.load<std::optional<Snapshot>>(
        [now](std::string_view bytes) { return std::optional<Snapshot>(decodeSnapshot(bytes, now)); },
        std::nullopt);
}

void save(const Fingerprints &prints, const std::vector<KivWorkQueue::Item> &items,
          const std::optional<std::filesystem::path> &directory) {
    try {
        json::Json root = json::Json::object();
        root["version"] = kVersion;
        json::Json stored = json::Json::object();
        for (const auto &[handle, print] : prints)
            stored[handle] = print;
        root["fingerprints"] = std::move(stored);
        json::Json list = json::Json::array();
        // Items beyond the maximum are left out from the end, so the caller's order decides which
        // ones are stored.
        for (std::size_t i = 0; i < items.size() && i < kMaxStoredItems; ++i)
            list.push_back(encodeItem(items[i]));
        root["items"] = std::move(list);

        StoredFile file(fileURL(directory));
        // The result is ignored; the call is made so that a present file that cannot be decoded is
        // set aside before save replaces it. The ages computed from Date{} are thrown away.
        file.load<bool>(
            [](std::string_view bytes) { return !decodeSnapshot(bytes, Date{}).fingerprints.empty(); },
            false);
        file.save(json::write(root));
    } catch (const std::exception &) {
        // The cache is rebuilt by the next discovery; a failed write keeps the old file.
    }
}

} // namespace brevane::KivWorkQueueCache
