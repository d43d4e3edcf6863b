#include "LumoraKivApp/state/KivKeptChanges.hpp"

#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Lines.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace lumora {

namespace fs = std::filesystem;
namespace json = brevane::json;

namespace {

constexpr int kVersion = 1;
constexpr unsigned kMaxNumber = 1'000'000;

json::Json documentJson(const KivDraftedDocument &document) {
    json::Json out = {{"title", document.title}, {"body", document.body}};
    if (document.personName) out["personName"] = *document.personName;
    if (document.handleID) out["handleID"] = *document.handleID;
    if (document.sourceItemID) out["sourceItemID"] = *document.sourceItemID;
    if (document.documentID) out["documentID"] = *document.documentID;
    if (document.editedByUser) out["editedByUser"] = true;
    return out;
}

KivDraftedDocument documentFrom(const json::Json &in) {
    json::requireObject(in, "document");
    return {json::getString(in, "title"),
            json::getString(in, "body"),
            json::optString(in, "personName"),
            json::optString(in, "handleID"),
            json::optString(in, "sourceItemID"),
            json::optString(in, "documentID"),
            json::optBool(in, "editedByUser").value_or(false)};
}

json::Json storeJson(const KivKeptStore &store) {
    json::Json out = {{"kept", store.kept}};
    if (store.written) out["written"] = *store.written;
    return out;
}

// A store's part: its kept and written bytes, or (an earlier file's form) the kept bytes alone.
std::optional<KivKeptStore> storeFrom(const json::Json &in, const char *key) {
    if (!in.contains(key)) return std::nullopt;
    const auto &part = in.at(key);
    if (part.is_string()) return KivKeptStore{part.get<std::string>(), std::nullopt};
    json::requireObject(part, key);
    return KivKeptStore{json::getString(part, "kept"), json::optString(part, "written")};
}

// Where recovery files go, best first: a folder and the name's start ("kept-changes" gives
// "kept-changes.json", then "kept-changes-2.json" and on).
struct Place {
    fs::path folder;
    std::string stem;
};

std::vector<Place> places(const brevane::PlatformPaths &paths) {
    const std::string stem = fs::path(KivKeptChanges::kFileName).stem().string();
    std::vector<Place> out;
    for (const auto &folder : {paths.supportFolder, paths.configFolder, paths.tempBase.parent_path()})
        if (!folder.empty()) out.push_back({folder, stem});
    if (!paths.home.empty()) out.push_back({paths.home, ".lumora-kiv-" + stem});
    // A folder named twice is one place: its files are found once.
    std::vector<Place> unique;
    for (auto &place : out)
        if (std::none_of(unique.begin(), unique.end(),
                         [&](const Place &p) { return p.folder == place.folder; }))
            unique.push_back(std::move(place));
    return unique;
}

fs::path numbered(const Place &place, unsigned number) {
    return place.folder /
           (number == 1 ? place.stem + ".json" : place.stem + "-" + std::to_string(number) + ".json");
}

// The number of a recovery file's name at the place; none for any other name.
std::optional<unsigned> numberOf(const Place &place, const std::string &name) {
    if (name == place.stem + ".json") return 1U;
    const std::string start = place.stem + "-";
    if (name.size() <= start.size() + 5 || name.rfind(start, 0) != 0 || !name.ends_with(".json"))
        return std::nullopt;
    const std::string_view digits(name.data() + start.size(), name.size() - start.size() - 5);
    unsigned number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Bounded so the next number always has a name of its own.
    if (error != std::errc() || end != digits.data() + digits.size() || number < 2 || number > kMaxNumber ||
        digits.front() == '0')
        return std::nullopt;
    return number;
}

struct Found {
    unsigned number;
    std::size_t place;
    fs::path path;
};

// Every recovery file at every place, oldest first.
std::vector<Found> foundFiles(const std::vector<Place> &all) {
    std::vector<Found> found;
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::error_code ec;
        for (fs::directory_iterator it(all[i].folder, ec), end; !ec && it != end; it.increment(ec))
            if (const auto number = numberOf(all[i], it->path().filename().string()))
                found.push_back({*number, i, it->path()});
    }
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        return std::pair(a.number, a.place) < std::pair(b.number, b.place);
    });
    return found;
}

// Only a regular file within the bound is read: a pipe or a device put at the path must not
// hold the launch.
std::optional<std::string> readRegular(const fs::path &path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (ec || !fs::is_regular_file(status)) return std::nullopt;
    const auto size = fs::file_size(path, ec);
    if (ec || size > KivKeptChanges::kMaxFileBytes) return std::nullopt;
    auto stored = brevane::files::readStored(path, KivKeptChanges::kMaxFileBytes);
    if (stored.kind != brevane::files::StoredBytes::Kind::read) return std::nullopt;
    return std::move(stored.bytes);
}

// Written whole beside the name, then linked to it: a name already taken is never replaced (false),
// and a write cut short leaves only a temporary the next launch removes. Throws FileError.
bool writeNew(const fs::path &file, std::string_view bytes) {
    std::random_device random;
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
    const fs::path staged = file.parent_path() / ("." + file.filename().string() + ".tmp-" + suffix);
    brevane::files::writeAtomic(staged, bytes);
    int error = ::link(staged.c_str(), file.c_str()) == 0 ? 0 : errno;
    if (error == EPERM || error == ENOTSUP || error == ENOSYS) // a folder without hard links
        error =
            ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    ::unlink(staged.c_str());
    if (error == EEXIST) return false;
    if (error != 0) throw brevane::FileError("cannot write " + file.string() + ": " + std::strerror(error));
    return true;
}

std::int64_t millisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// When the file was last written, in milliseconds since the epoch; 0 when unknown.
std::int64_t modifiedAt(const fs::path &file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) return 0;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

// A file a later version wrote: left for that version to read.
bool fromALaterVersion(const std::string &bytes) {
    try {
        const auto in = json::parseBounded(bytes);
        return in.is_object() && in.contains("version") && in.at("version").is_number_integer() &&
               in.at("version").get<long long>() > kVersion;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

std::string joinedInWords(const std::vector<std::string> &parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += i + 1 == parts.size() ? " and " : ", ";
        out += parts[i];
    }
    return out;
}

std::vector<std::string> KivKeptChanges::describe() const {
    std::vector<std::string> parts;
    if (decisions) parts.emplace_back("your lists, reminders and decisions on open work");
    if (standingTasks) parts.emplace_back("your standing tasks");
    if (documents.size() == 1)
        parts.push_back("the document \u201c" + documents.front().title + "\u201d");
    else if (!documents.empty())
        parts.push_back(std::to_string(documents.size()) + " documents");
    if (!memoryNotes.empty()) parts.emplace_back("notes in the agent\u2019s memory");
    if (settings) parts.emplace_back("your settings");
    if (whatsApp) parts.emplace_back("your WhatsApp setting");
    if (!conversation.empty()) parts.emplace_back("your Ask conversation");
    return parts;
}

void KivKeptChanges::add(const KivKeptChanges &later) {
    if (later.decisions) decisions = later.decisions;
    if (later.standingTasks) standingTasks = later.standingTasks;
    if (later.settings) settings = later.settings;
    if (later.whatsApp) whatsApp = later.whatsApp;
    for (const auto &[name, text] : later.conversation)
        conversation.insert_or_assign(name, text);
    for (const auto &document : later.documents) {
        // A later version of the same document is one document.
        const auto same = std::find_if(documents.begin(), documents.end(), [&](const auto &kept) {
            return kept == document || (kept.documentID && kept.documentID == document.documentID);
        });
        if (same == documents.end())
            documents.push_back(document);
        else
            *same = document;
    }
    for (const auto &[key, note] : later.memoryNotes)
        memoryNotes.insert_or_assign(key, note);
    for (const auto &[key, note] : later.memoryNotesWritten)
        memoryNotesWritten.insert_or_assign(key, note);
}

std::string KivKeptChanges::encode() const {
    json::Json out = {{"version", kVersion}};
    if (decisions) out["decisions"] = storeJson(*decisions);
    if (standingTasks) out["standingTasks"] = storeJson(*standingTasks);
    if (!documents.empty()) {
        out["documents"] = json::Json::array();
        for (const auto &document : documents)
            out["documents"].push_back(documentJson(document));
    }
    if (!memoryNotes.empty()) out["memoryNotes"] = memoryNotes;
    if (!memoryNotesWritten.empty()) out["memoryNotesWritten"] = memoryNotesWritten;
    if (settings) out["settings"] = storeJson(*settings);
    if (whatsApp) out["whatsApp"] = storeJson(*whatsApp);
    if (!conversation.empty()) out["conversation"] = conversation;
    if (writtenAt) out["writtenAt"] = *writtenAt;
    // Replaced rather than refused: a note's bytes the folder never took are still the user's.
    return out.dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

std::optional<KivKeptChanges> KivKeptChanges::decode(std::string_view bytes) {
    try {
        const auto in = json::parseBounded(bytes);
        json::requireObject(in, "kept changes");
        if (json::getInt(in, "version") != kVersion) return std::nullopt;
        KivKeptChanges changes;
        changes.decisions = storeFrom(in, "decisions");
        changes.standingTasks = storeFrom(in, "standingTasks");
        changes.settings = storeFrom(in, "settings");
        changes.whatsApp = storeFrom(in, "whatsApp");
        changes.writtenAt = json::optInt(in, "writtenAt");
        if (in.contains("documents"))
            for (const auto &document : json::getArray(in, "documents"))
                changes.documents.push_back(documentFrom(document));
        for (auto [key, notes] : {std::pair("memoryNotes", &changes.memoryNotes),
                                  std::pair("memoryNotesWritten", &changes.memoryNotesWritten),
                                  std::pair("conversation", &changes.conversation)})
            if (in.contains(key))
                for (const auto &[note, value] : json::getObject(in, key).items()) {
                    if (!value.is_string()) throw json::DecodeError("a kept file must be text");
                    notes->emplace(note, value.get<std::string>());
                }
        return changes;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<fs::path> KivKeptChanges::writeRecovery(const KivKeptChanges &changes,
                                                      const brevane::PlatformPaths &paths) {
    KivKeptChanges stamped = changes;
    stamped.writtenAt = millisecondsNow();
    const std::string bytes = stamped.encode();
    const auto all = places(paths);
    const auto found = foundFiles(all);
    unsigned number = found.empty() ? 1U : found.back().number + 1U;
    for (const auto &place : all) {
        try {
            // Taken names move the number on: another copy's file, or one written meanwhile.
            for (; number <= kMaxNumber; ++number)
                if (writeNew(numbered(place, number), bytes)) return numbered(place, number);
            return std::nullopt;           // every number is a file not yet restored; none is replaced
        } catch (const std::exception &) { // the next place may take it
        }
    }
    return std::nullopt;
}

std::vector<KivRecovery> KivRecovery::findAll(const brevane::PlatformPaths &paths,
                                              std::vector<KivRecoverySetAside> *setAside) {
    std::vector<KivRecovery> stamped;
    std::vector<std::pair<std::int64_t, KivRecovery>> unstamped; // by the file's time
    for (auto &found : foundFiles(places(paths))) {
        const auto bytes = readRegular(found.path);
        if (bytes)
            if (auto changes = KivKeptChanges::decode(*bytes); changes && !changes->empty()) {
                if (changes->writtenAt) {
                    stamped.push_back({std::move(found.path), std::move(*changes)});
                } else {
                    const auto written = modifiedAt(found.path);
                    unstamped.emplace_back(written, KivRecovery{std::move(found.path), std::move(*changes)});
                }
                continue;
            }
        KivRecoverySetAside file{found.path, found.path, bytes && fromALaterVersion(*bytes)};
        // Not ours to read: kept aside, never read again as changes.
        if (!file.laterVersion) try {
                if (auto moved = brevane::files::moveAside(found.path)) file.kept = std::move(*moved);
            } catch (const std::exception &) { // left where it is; it is not offered
            }
        if (setAside) setAside->push_back(std::move(file));
    }
    // An earlier build numbered its files from the first free name, so its number says nothing of
    // when: each goes among this build's files (kept in their order) by when it was written.
    std::stable_sort(unstamped.begin(), unstamped.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<KivRecovery> recoveries;
    recoveries.reserve(stamped.size() + unstamped.size());
    auto earlier = unstamped.begin();
    for (auto &recovery : stamped) {
        for (; earlier != unstamped.end() && earlier->first < *recovery.changes.writtenAt; ++earlier)
            recoveries.push_back(std::move(earlier->second));
        recoveries.push_back(std::move(recovery));
    }
    for (; earlier != unstamped.end(); ++earlier)
        recoveries.push_back(std::move(earlier->second));
    return recoveries;
}

namespace KivKeptItems {

namespace {

using Json = json::Json;

bool isRecord(const Json &item) {
    return item.is_object() && item.contains("id") && item.at("id").is_string();
}
bool isText(const Json &item) { return !item.is_object() && !item.is_array(); }

// Whether every item of the arrays among the values holds.
template <class Test> bool allItems(std::initializer_list<const Json *> values, Test test) {
    for (const Json *value : values)
        if (value->is_array() && !std::all_of(value->begin(), value->end(), test)) return false;
    return true;
}

// Whether an item changed since its store was written (made, edited or removed in a later
// session): none stands for an absent item. Unknown when the file did not record the written form.
bool changedSince(const Json &written, const Json *then, const Json *now) {
    if (written.is_null()) return false;
    if (!then || !now) return then != now;
    return *then != *now;
}

const Json *member(const Json &object, const std::string &key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Each key the kept change set or removed, unless the store changed that key since: the later
// value stays.
Json applyMap(Json current, const Json &written, const Json &kept) {
    const Json before = written.is_object() ? written : Json::object();
    for (const auto &[key, value] : before.items())
        if (!kept.contains(key) && !changedSince(written, &value, member(current, key))) current.erase(key);
    for (const auto &[key, value] : kept.items()) {
        const Json *then = member(before, key);
        if ((then && *then == value) || changedSince(written, then, member(current, key))) continue;
        current[key] = value;
    }
    return current;
}

std::string idOf(const Json &item) { return item.at("id").get<std::string>(); }

// Records by id, as applyMap takes keys; a record made since stays where it is.
Json applyRecords(Json current, const Json &written, const Json &kept) {
    std::unordered_map<std::string, const Json *> before;
    if (written.is_array())
        for (const auto &item : written)
            before.emplace(idOf(item), &item);
    const auto was = [&](const std::string &id) {
        const auto it = before.find(id);
        return it == before.end() ? nullptr : it->second;
    };
    std::unordered_set<std::string> keptIDs;
    for (const auto &item : kept)
        keptIDs.insert(idOf(item));
    Json out = Json::array();
    std::unordered_map<std::string, std::size_t> at; // id -> index in out
    for (auto &item : current) {
        auto id = idOf(item);
        const Json *then = was(id);
        // Removed while kept, unless edited since.
        if (then && !keptIDs.contains(id) && !changedSince(written, then, &item)) continue;
        at.emplace(std::move(id), out.size());
        out.push_back(std::move(item));
    }
    for (const auto &item : kept) {
        const auto id = idOf(item);
        const Json *then = was(id);
        if (then && *then == item) continue; // not changed while kept
        const auto same = at.find(id);
        if (changedSince(written, then, same == at.end() ? nullptr : &out[same->second])) continue;
        if (same == at.end()) {
            at.emplace(id, out.size());
            out.push_back(item);
        } else {
            out[same->second] = item;
        }
    }
    return out;
}

// Hashed: a store of many thousand items is restored on the main thread.
Json applySet(const Json &current, const Json &written, const Json &kept) {
    using Items = std::unordered_set<Json>;
    const auto itemsOf = [](const Json &array) {
        return array.is_array() ? Items(array.begin(), array.end()) : Items();
    };
    const Items before = itemsOf(written);
    const Items keptItems = itemsOf(kept);
    Json out = Json::array();
    Items held;
    for (const auto &item : current)
        if (!(before.contains(item) && !keptItems.contains(item))) {
            out.push_back(item);
            held.insert(item);
        }
    for (const auto &item : kept)
        if (!before.contains(item) && held.insert(item).second) out.push_back(item);
    return out;
}

} // namespace

Json apply(Json current, const Json &written, const Json &kept) {
    if (kept == written) return current;
    if (kept.is_object() && current.is_object()) return applyMap(std::move(current), written, kept);
    if (kept.is_array() && current.is_array()) {
        if (allItems({&current, &written, &kept}, isRecord))
            return applyRecords(std::move(current), written, kept);
        if (allItems({&current, &written, &kept}, isText)) return applySet(current, written, kept);
    }
    // One value: the store's own when it changed since, as a whole item would.
    return changedSince(written, &written, &current) ? current : kept;
}

Json applyMembers(Json current, const Json &written, const Json &kept) {
    if (!kept.is_object() || !current.is_object()) return kept;
    const Json before = written.is_object() ? written : Json::object();
    for (const auto &[key, value] : before.items())
        if (!kept.contains(key) && !changedSince(written, &value, member(current, key))) current.erase(key);
    for (const auto &[key, value] : kept.items()) {
        const Json was = before.contains(key) ? before.at(key) : Json();
        if (was == value) continue;
        const Json *now = member(current, key);
        if (!now && before.contains(key) && !written.is_null()) continue; // removed since
        current[key] = apply(now ? *now : Json(), was, value);
    }
    return current;
}

std::string applyLines(const std::string &current, const std::optional<std::string> &written,
                       const std::string &kept) {
    return brevane::text::mergeLines(current, written, kept);
}

} // namespace KivKeptItems

} // namespace lumora
