#include "Brevane/intelligence/KivAgentMemory.hpp"

#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Lines.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/sources/AliasKey.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <system_error>
#include <unicode/uchar.h>

namespace fs = std::filesystem;

namespace brevane {
namespace {

constexpr std::string_view kMeKey = "me";
constexpr std::string_view kPeoplePrefix = "people/";
constexpr const char *kIndexFile = "people-index.json";
constexpr std::size_t kPersonPartLimit = 120;

bool isKeyScalar(char32_t c) {
    if (c == '+' || c == '@' || c == '.' || c == '_' || c == '-') return true;
    // Letters, marks and digits in the Unicode sense.
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// A key is turned into a path, so only the shapes legacyKey makes may become one: a value
// edited into the index could otherwise name a file anywhere ("people/../../x").
bool isSafeKey(std::string_view key) {
    if (key == kMeKey) return true;
    if (!text::startsWith(key, kPeoplePrefix)) return false;
    std::string_view part = key.substr(kPeoplePrefix.size());
    if (part.empty() || part == "." || part == ".." || !text::isValidUtf8(part)) return false;
    return std::ranges::all_of(text::toCodePoints(part), isKeyScalar);
}

bool isAscii(std::string_view s) {
    return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string legacyKey(std::string_view handle) {
    std::string trimmed = text::trim(handle);
    if (trimmed.empty() || text::lower(trimmed) == kMeKey) return std::string(kMeKey);
    if (isAscii(trimmed)) {
        // Each byte is one scalar and one character (CR LF becomes two "_" either way).
        for (char &c : trimmed)
            if (!isKeyScalar(static_cast<char32_t>(c))) c = '_';
        if (trimmed.size() > kPersonPartLimit) trimmed.resize(kPersonPartLimit);
        return std::string(kPeoplePrefix) + trimmed;
    }
    std::u32string scalars = text::toCodePoints(trimmed);
    for (char32_t &c : scalars)
        if (!isKeyScalar(c)) c = U'_';
    return std::string(kPeoplePrefix) + text::prefix(text::fromCodePoints(scalars), kPersonPartLimit);
}

// legacyKey(handle) == kMeKey, without making the key.
bool isMeHandle(std::string_view handle) {
    const std::string trimmed = text::trim(handle);
    return trimmed.empty() || text::lower(trimmed) == kMeKey;
}

std::string storageKey(std::string_view alias) { return AliasKey::canonical(alias).storageKey(); }

// Drops whole leading lines until the note fits, then cuts a single long line from the front.
std::string bounded(const std::string &note) {
    const std::size_t limit = KivAgentMemory::personNoteLimit;
    if (text::characterCount(note) <= limit) return note;
    std::vector<std::size_t> starts{0};
    for (std::size_t i = note.find('\n'); i != std::string::npos; i = note.find('\n', i + 1))
        starts.push_back(i + 1);
    // The remainder only shrinks as lines go, so search for the first start where it fits,
    // keeping at least the last line.
    std::size_t low = 0, high = starts.size() - 1;
    while (low < high) {
        std::size_t mid = (low + high) / 2;
        if (text::characterCount(std::string_view(note).substr(starts[mid])) <= limit)
            high = mid;
        else
            low = mid + 1;
    }
    return text::suffix(std::string_view(note).substr(starts[low]), limit);
}

// The later text on a new line below the earlier one, or alone when the earlier is empty.
std::string appendedLine(std::string earlier, std::string_view later) {
    if (earlier.empty()) return std::string(later);
    earlier += '\n';
    earlier += later;
    return earlier;
}

std::string decodeIndexValue(const json::Json &value) {
    if (!value.is_string()) throw json::DecodeError("index values must be strings");
    return value.get<std::string>();
}

} // namespace

KivAgentMemory::KivAgentMemory(std::optional<fs::path> directory) : m_directory(std::move(directory)) {}

fs::path KivAgentMemory::defaultDirectory(const PlatformPaths &paths) {
    return paths.supportFolder / "agent-memory";
}

std::string KivAgentMemory::noteKey(const std::optional<std::string> &handleID) {
    if (!handleID) return std::string(kMeKey);
    const AliasIndex &index = loadAliasIndex();
    if (auto found = index.find(storageKey(*handleID)); found != index.end()) return found->second;
    return legacyKey(*handleID);
}

std::string KivAgentMemory::read(const std::string &key) {
    if (!isSafeKey(key)) return {};
    if (!m_directory) {
        auto found = m_ephemeralStore.find(key);
        return found == m_ephemeralStore.end() ? std::string() : found->second;
    }
    if (auto kept = m_unsaved.find(key); kept != m_unsaved.end()) return text::trim(kept->second);
    auto bytes = files::readFile(*m_directory / (key + ".md"));
    if (!bytes) return {};
    // Every fact stays readable; a write sets the original bytes aside first.
    return text::trim(text::isValidUtf8(*bytes) ? *bytes : text::decodeUtf8Lossy(*bytes));
}

void KivAgentMemory::setAsideUnreadable(const fs::path &path) {
    const auto stored = files::readStored(path);
    const bool whole = stored.kind == files::StoredBytes::Kind::missing ||
                       (stored.kind == files::StoredBytes::Kind::read && text::isValidUtf8(stored.bytes));
    if (whole) return;
    if (auto kept = files::moveAside(path)) m_setAside.push_back({path, *kept});
}

bool KivAgentMemory::write(const std::string &key, const std::string &contents) {
    if (!isSafeKey(key)) return false;
    if (!m_directory) {
        if (contents.empty())
            m_ephemeralStore.erase(key);
        else
            m_ephemeralStore[key] = contents;
        return true;
    }
    const bool written = writeFile(key, ontoFile(key, contents));
    if (written) {
        m_unsaved.erase(key);
        m_unsavedWritten.erase(key);
        // A write that goes through brings whatever was kept up to date too.
        flush();
    } else {
        m_unsaved.insert_or_assign(key, contents);
        // The file as the first refused change found it: it holds that until a write goes through.
        m_unsavedWritten.try_emplace(key, fileText(key));
    }
    notifyWrite();
    return written;
}

std::string KivAgentMemory::fileText(const std::string &key) const {
    auto bytes = files::readFile(*m_directory / (key + ".md"));
    if (!bytes) return {};
    return text::isValidUtf8(*bytes) ? *bytes : text::decodeUtf8Lossy(*bytes);
}

std::string KivAgentMemory::ontoFile(const std::string &key, const std::string &contents) const {
    const auto written = m_unsavedWritten.find(key);
    if (written == m_unsavedWritten.end()) return contents;
    return text::mergeLines(fileText(key), written->second, contents);
}

bool KivAgentMemory::writeFile(const std::string &key, const std::string &contents) {
    const fs::path path = *m_directory / (key + ".md");
    try {
        // A note not read whole (bytes that are not UTF-8, not a regular file) is kept aside,
        // never overwritten or removed.
        setAsideUnreadable(path);
        if (contents.empty()) {
            std::error_code error;
            fs::remove(path, error);
            return !error;
        }
        files::writeAtomic(path, contents);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool KivAgentMemory::saveUnsaved() {
    if (!m_directory) return true;
    flush();
    notifyWrite();
    return !hasUnsaved();
}

bool KivAgentMemory::flush() {
    for (auto kept = m_unsaved.begin(); kept != m_unsaved.end();)
        if (writeFile(kept->first, ontoFile(kept->first, kept->second))) {
            m_unsavedWritten.erase(kept->first);
            kept = m_unsaved.erase(kept);
        } else {
            kept = std::next(kept);
        }
    if (m_indexUnsaved) m_indexUnsaved = !writeIndexFile();
    return !hasUnsaved();
}

void KivAgentMemory::notifyWrite() {
    if (m_onWrite) m_onWrite(hasUnsaved());
}

const KivAgentMemory::AliasIndex &KivAgentMemory::loadAliasIndex() {
    if (m_aliasIndex) return *m_aliasIndex;
    AliasIndex index;
    if (m_directory) {
        const auto stored = files::readStored(*m_directory / kIndexFile);
        // Something there that is not a file of ours is moved aside by the first write too.
        m_indexUnreadable = stored.kind == files::StoredBytes::Kind::refused;
        if (stored.kind == files::StoredBytes::Kind::read) {
            try {
                const json::Json object = json::requireObject(json::parseBounded(stored.bytes), kIndexFile);
                bool asRead = true; // every entry kept as the file has it
                for (const auto &[alias, value] : object.items()) {
                    std::string key = decodeIndexValue(value);
                    // An index entry may only point at a person's note, never the user's.
                    // An alias stored before keys were NFC reads as the key made now.
                    std::string normalised = AliasKey::normalisedValue(alias);
                    asRead = asRead && isSafeKey(key) && key != kMeKey && normalised == alias;
                    if (isSafeKey(key) && key != kMeKey) index.emplace(std::move(normalised), std::move(key));
                }
                m_indexFileCurrent = asRead && index.size() == object.size();
            } catch (const std::exception &) {
                index.clear();
                m_indexUnreadable = true;
                m_indexFileCurrent = false;
            }
        }
    }
    m_aliasIndex = std::move(index);
    return *m_aliasIndex;
}

void KivAgentMemory::saveAliasIndex(AliasIndex index) {
    m_aliasIndex = std::move(index);
    m_indexFileCurrent = false;
    // A refused write keeps the cache, which serves this launch, until a save goes through.
    if (!m_directory) return;
    m_indexUnsaved = !writeIndexFile();
    notifyWrite();
}

bool KivAgentMemory::writeIndexFile() {
    const fs::path path = *m_directory / kIndexFile;
    try {
        if (m_indexUnreadable) {
            // One bad byte must not cost every alias the user's notes are filed under.
            files::moveAside(path);
            m_indexUnreadable = false;
        }
        json::Json object = json::Json::object();
        // A handle such as ".." makes no usable key; the file never names one.
        for (const auto &[alias, key] : *m_aliasIndex)
            if (isSafeKey(key) && key != kMeKey) object[alias] = key;
        files::writeAtomic(path, json::write(object));
        m_indexFileCurrent = true;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

std::size_t KivAgentMemory::peopleCount() {
    if (!m_directory) {
        return static_cast<std::size_t>(std::ranges::count_if(m_ephemeralStore, [](const auto &entry) {
            return text::startsWith(entry.first, kPeoplePrefix);
        }));
    }
    std::error_code error;
    std::size_t count = 0;
    for (fs::directory_iterator it(*m_directory / "people", error), end; !error && it != end;
         it.increment(error)) {
        if (text::endsWith(it->path().filename().string(), ".md")) ++count;
    }
    if (error) count = 0;
    // Kept notes count as written: a new one adds a note, a kept removal takes one away.
    for (const auto &[key, contents] : m_unsaved) {
        if (!text::startsWith(key, kPeoplePrefix)) continue;
        std::error_code ignored;
        const bool onDisk = fs::exists(*m_directory / (key + ".md"), ignored);
        if (!contents.empty() && !onDisk) ++count;
        if (contents.empty() && onDisk && count > 0) --count;
    }
    return count;
}

std::string KivAgentMemory::note(const std::optional<std::string> &handleID) {
    return read(noteKey(handleID));
}

KivAgentMemory::Remembered KivAgentMemory::remember(const std::optional<std::string> &handleID,
                                                    std::string_view fact, Date now) {
    // One fact, one line: no line break of any kind may start a line of its own in the prompt.
    const std::string cleaned = text::cleanLine(fact);
    if (cleaned.empty()) return Remembered::refused;
    const std::string key = noteKey(handleID);
    // A contact's fact never lands in the user's note, whatever its handle reads.
    if ((handleID && key == kMeKey) || !isSafeKey(key)) return Remembered::refused;
    const std::string current = read(key);
    if (key != kMeKey && current.empty() && peopleCount() >= peopleFileLimit) return Remembered::refused;
    const std::string line = "- [" + dates::dayString(now) + "] " + text::prefix(cleaned, noteLengthLimit);
    return write(key, bounded(appendedLine(current, line))) ? Remembered::saved : Remembered::keptUnsaved;
}

bool KivAgentMemory::set(std::string_view contents, const std::optional<std::string> &handleID) {
    const std::string key = noteKey(handleID);
    if ((handleID && key == kMeKey) || !isSafeKey(key)) return true;
    return write(key, bounded(text::trim(contents)));
}

std::string KivAgentMemory::promptSection(std::size_t limit) {
    const std::string mine = read(std::string(kMeKey));
    return mine.empty() ? std::string() : text::suffix(mine, limit);
}

std::set<std::string> KivAgentMemory::personNoteKeys() const {
    std::set<std::string> keys;
    if (!m_directory) {
        for (const auto &[key, contents] : m_ephemeralStore)
            if (text::startsWith(key, kPeoplePrefix)) keys.insert(key);
        return keys;
    }
    std::error_code error;
    for (fs::directory_iterator it(*m_directory / "people", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (text::endsWith(name, ".md"))
            keys.insert(std::string(kPeoplePrefix) +
                        name.substr(0, name.size() - std::string_view(".md").size()));
    }
    for (const auto &[key, contents] : m_unsaved)
        if (text::startsWith(key, kPeoplePrefix)) keys.insert(key);
    return keys;
}

void KivAgentMemory::adoptPersons(const std::vector<PersonAliasGroup> &persons) {
    AliasIndex index = loadAliasIndex();
    // One look at the folder instead of one per alias: only an alias with a note file is read.
    const std::set<std::string> notes = personNoteKeys();
    for (const auto &person : persons) {
        std::string personKey = legacyKey(person.preferredAlias);
        if (personKey == kMeKey) continue;
        std::vector<std::string> found;
        if (!notes.empty())
            for (const auto &alias : person.aliases) {
                std::string key = legacyKey(alias);
                if (key != kMeKey && notes.contains(key) && !read(key).empty())
                    found.push_back(std::move(key));
            }
        if (std::ranges::find(found, personKey) == found.end()) {
            if (auto known = index.find(storageKey(person.preferredAlias)); known != index.end())
                personKey = known->second;
            else if (!found.empty())
                personKey = found.front();
        }
        std::set<std::string> merged;
        for (const auto &oldKey : found) {
            if (oldKey == personKey || !merged.insert(oldKey).second) continue;
            const std::string oldNote = read(oldKey);
            write(personKey, appendedLine(read(personKey), oldNote));
            // Only drop the old note once its text is safely in the person's note.
            if (read(personKey).find(oldNote) != std::string::npos) write(oldKey, "");
        }
        for (const auto &alias : person.aliases)
            if (!isMeHandle(alias)) index[storageKey(alias)] = personKey;
    }
    // The same persons as at the last launch leave the file as it is.
    if (m_indexFileCurrent && index == *m_aliasIndex) return;
    saveAliasIndex(std::move(index));
}

bool KivAgentMemory::restoreUnsaved(const std::map<std::string, std::string> &notes) {
    if (!m_directory) return true;
    for (const auto &[key, contents] : notes)
        if (isSafeKey(key)) m_unsaved.insert_or_assign(key, contents);
    return saveUnsaved();
}

} // namespace brevane
