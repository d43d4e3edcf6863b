/*
 * Keeps the watch list as a file of JSON lines, or in a vector when no directory was given. append
 * starts from the stored list and replace from the caller's; both then fold duplicates, cut to the
 * cap and save the whole list anew. Reading drops damaged lines one by one, and a failed file
 * write is swallowed, so callers get no sign that a save did not happen.
 */
#include "Brevane/work/KivChecklist.hpp"

#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/work/KivWorkLedger.hpp"

namespace brevane {

namespace {

constexpr const char *kFileName = "agent-checklist.jsonl";

std::string encodeLine(const KivChecklist::Entry &e) {
    json::Json j = json::Json::object();
    j["date"] = dates::iso8601(e.date);
    j["handleID"] = e.handleID;
    j["reason"] = e.reason;
    // The key is left out when there is no check date, and decodeLine reads its absence the same
    // way.
    if (e.lastCheckedAt) j["lastCheckedAt"] = dates::iso8601(*e.lastCheckedAt);
    return json::write(j);
}

std::optional<KivChecklist::Entry> decodeLine(std::string_view line) {
    try {
        const json::Json j = json::parse(line);
        if (!j.is_object()) return std::nullopt;
        auto date = dates::parseIso8601(json::getString(j, "date"));
        if (!date) return std::nullopt;
        KivChecklist::Entry e{*date, json::getString(j, "handleID"), json::getString(j, "reason"),
                              std::nullopt};
        if (auto checked = json::optString(j, "lastCheckedAt")) {
            e.lastCheckedAt = dates::parseIso8601(*checked);
            // A check date that is present but unreadable drops the whole line, so the entry is
            // not passed off as never checked.
            if (!e.lastCheckedAt) return std::nullopt;
        }
        return e;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::vector<KivChecklist::Entry> decodeFile(std::string_view bytes) {
    // Not UTF-8 counts as undecodable; a single bad line only drops that line.
    if (!text::isValidUtf8(bytes)) throw json::DecodeError("watch list is not UTF-8");
    std::vector<KivChecklist::Entry> list;
    for (const std::string &line : text::split(bytes, "\n")) {
        // save ends the file with a newline and writes an empty list as a single newline, so empty
        // pieces are normal here.
        if (line.empty()) continue;
        if (auto e = decodeLine(line)) list.push_back(std::move(*e));
    }
    return list;
}

// A missing date counts as older than a real one; the result is empty only when both are.
std::optional<Date> latest(const std::optional<Date> &a, const std::optional<Date> &b) {
    if (!a) return b;
    if (!b) return a;
    return std::max(*a, *b);
}

// Cuts from the front, where the earliest added entries stand: of 205 entries the first 5 go.
// Callers fold duplicates beforehand so that repeats do not use up places.
void trimToCap(std::vector<KivChecklist::Entry> &list) {
    if (list.size() > KivChecklist::maxEntries)
        list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(KivChecklist::maxEntries));
}

} // namespace

KivChecklist::KivChecklist(const std::optional<std::filesystem::path> &directory) {
    if (!directory) return;
    try {
        files::ensureDirectory(*directory);
    } catch (const std::exception &) {
        // A missing folder only means the next save fails quietly.
    }
    m_fileURL = *directory / kFileName;
}

std::vector<KivChecklist::Entry> KivChecklist::entries() const { return deduplicated(load()); }

void KivChecklist::append(const std::vector<Entry> &added) {
    if (added.empty()) return;
    std::vector<Entry> list = deduplicated(load());
    list.insert(list.end(), added.begin(), added.end());
    list = deduplicated(list);
    trimToCap(list);
    save(std::move(list));
}

void KivChecklist::replace(const std::vector<Entry> &all) {
    std::vector<Entry> list = deduplicated(all);
    trimToCap(list);
    save(std::move(list));
}

// An entry joins the first earlier one that fits, not the most similar, so the result depends on
// list order. A folded entry keeps its earlier position.
std::vector<KivChecklist::Entry> KivChecklist::deduplicated(const std::vector<Entry> &list) {
    std::vector<Entry> result;
    std::vector<std::set<std::string>> tokenSets; // tokens of each result entry's reason
    for (const Entry &entry : list) {
        const auto tokens = KivWorkLedger::tokens(entry.reason);
        std::size_t match = result.size();
        // Reasons without tokens cannot be compared, so such entries stay separate even when their
        // text is equal.
        if (!tokens.empty()) {
            for (std::size_t i = 0; i < result.size(); ++i) {
                if (result[i].handleID != entry.handleID || tokenSets[i].empty()) continue;
                if (KivWorkLedger::similarity(tokens, tokenSets[i]) >= KivWorkLedger::matchBar) {
                    match = i;
                    break;
                }
            }
        }
        if (match == result.size()) {
            result.push_back(entry);
            tokenSets.push_back(tokens);
            continue;
        }
        Entry &kept = result[match];
        // The fold keeps the earliest date, the longer reason and the latest check. Notes of 3 May
        // and 1 May, with just the first checked on 4 May, become one entry dated 1 May and
        // checked 4 May.
        kept.date = std::min(kept.date, entry.date);
        if (text::characterCount(entry.reason) > text::characterCount(kept.reason)) {
            kept.reason = entry.reason;
            // Later entries are compared with the wording that was kept, so its tokens must change
            // with it.
            tokenSets[match] = tokens;
        }
        kept.lastCheckedAt = latest(kept.lastCheckedAt, entry.lastCheckedAt);
    }
    return result;
}

std::vector<KivChecklist::Entry> KivChecklist::load() const {
    if (!m_fileURL) return m_memory;
    StoredFile file(*m_fileURL);
    return file.load<std::vector<Entry>>(decodeFile, {});
}

void KivChecklist::save(std::vector<Entry> list) {
    if (!m_fileURL) {
        m_memory = std::move(list);
        return;
    }
    std::vector<std::string> lines;
    for (const Entry &e : list) {
        try {
            lines.push_back(encodeLine(e));
        } catch (const std::exception &) {
            // An entry that cannot be written (invalid UTF-8) is left out.
        }
    }
    const std::string bytes = text::join(lines, "\n") + "\n";
    try {
        StoredFile file(*m_fileURL);
        file.load<bool>([](std::string_view b) { return !decodeFile(b).empty(); }, false);
        file.save(bytes);
    } catch (const std::exception &) {
        // Best effort: the previous file stays in place.
    }
}

} // namespace brevane
