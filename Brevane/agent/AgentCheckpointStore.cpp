/*
 * Encodes run checkpoints as JSON and keeps them on disk under file names derived from the session
 * ID. Saving takes the lock, prepares the folder, encodes and then replaces the file; loading
 * finds the same path, reads the bytes and decodes them. Nothing is cached in memory, so each load
 * reflects the file as it is. The three operations share one non-recursive mutex and must not call
 * one another while holding it; fileURL and fileName take no lock and can be used inside them.
 */
#include "Brevane/agent/AgentCheckpointStore.hpp"

#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"

#include <system_error>
#include <unicode/uchar.h>

namespace fs = std::filesystem;

namespace brevane {
namespace {

// Counts characters as text::characters splits them, not bytes.
constexpr std::size_t kMaxNameCharacters = 120;
// Far below the usual 255-byte limit of a file name, so 120 long characters still fit.
constexpr std::size_t kMaxNameBytes = 200;
constexpr std::string_view kExtension = ".json";

// Judges a character by its first code point alone, so a letter followed by combining marks is
// kept whole. The numeric test covers more than decimal digits: "½" has a numeric type and stays,
// while a space or "/" does not.
bool keepsCharacter(std::string_view character) {
    if (character == "-" || character == "_") return true;
    const std::u32string scalars = text::toCodePoints(character);
    if (scalars.empty()) return false;
    const auto first = static_cast<UChar32>(scalars.front());
    return u_hasBinaryProperty(first, UCHAR_ALPHABETIC) != 0 ||
           u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

template <class Value> nlohmann::json mapToJSON(const std::map<std::string, Value> &map) {
    nlohmann::json out = nlohmann::json::object();
    // Indexing creates a null entry under the key, and to_json fills it in place. The overload is
    // chosen by the map's value type.
    for (const auto &[key, value] : map)
        to_json(out[key], value);
    return out;
}

template <class Value>
std::map<std::string, Value> mapFromJSON(const nlohmann::json &j, std::string_view key) {
    std::map<std::string, Value> out;
    for (const auto &[name, item] : json::getObject(j, key).items()) {
        // A fresh value for each entry, so no field carries over from the one before.
        Value value;
        from_json(item, value);
        out.emplace(name, std::move(value));
    }
    return out;
}

// Looks for blocks that carry something a tool returned, failures included. A toolUse does not
// count, being only the request.
bool holdsToolResults(const std::vector<Agent::ChatMessage> &messages) {
    using Kind = Agent::Block::Kind;
    for (const auto &message : messages)
        for (const auto &block : message.content)
            if (block.kind() == Kind::toolResult || block.kind() == Kind::toolError ||
                block.kind() == Kind::serverToolResult)
                return true;
    return false;
}

// Returns a reference into j, so it must not outlive j. A null value counts as present and is left
// for the caller's decoder to judge.
const nlohmann::json &member(const nlohmann::json &j, const char *key) {
    auto it = j.find(key);
    if (it == j.end()) throw json::DecodeError(std::string("missing key \"") + key + "\"");
    return *it;
}

} // namespace

void to_json(nlohmann::json &j, const AgentRuntimeCheckpoint &c) {
    j = nlohmann::json::object();
    j["version"] = c.version;
    j["runID"] = c.runID;
    j["sessionID"] = c.sessionID;
    j["originalRequest"] = c.originalRequest;
    to_json(j["job"], c.job);
    nlohmann::json messages = nlohmann::json::array();
    for (const auto &message : c.messages) {
        nlohmann::json m;
        Agent::to_json(m, message);
        messages.push_back(std::move(m));
    }
    j["messages"] = std::move(messages);
    j["evidence"] = mapToJSON(c.evidence);
    j["receipts"] = mapToJSON(c.receipts);
    j["executionCache"] = mapToJSON(c.executionCache);
    j["modelCalls"] = c.modelCalls;
    j["toolCalls"] = c.toolCalls;
    to_json(j["aggregateUsage"], c.aggregateUsage);
    j["outsideText"] = c.outsideText;
}

// Reads into the caller's object as it goes, so a throw leaves it partly filled;
// decodeAgentCheckpoint passes a local one that is then dropped.
void from_json(const nlohmann::json &j, AgentRuntimeCheckpoint &c) {
    if (!j.is_object()) throw json::DecodeError("checkpoint must be an object");
    c.version = json::getInt(j, "version");
    c.runID = json::getString(j, "runID");
    c.sessionID = json::getString(j, "sessionID");
    c.originalRequest = json::getString(j, "originalRequest");
    from_json(member(j, "job"), c.job);
    c.messages.clear();
    for (const auto &item : json::getArray(j, "messages")) {
        Agent::ChatMessage message;
        Agent::from_json(item, message);
        c.messages.push_back(std::move(message));
    }
    c.evidence = mapFromJSON<AgentEvidence>(j, "evidence");
    c.receipts = mapFromJSON<AgentActionReceipt>(j, "receipts");
    c.executionCache = mapFromJSON<AgentToolOutcome>(j, "executionCache");
    c.modelCalls = json::getInt(j, "modelCalls");
    c.toolCalls = json::getInt(j, "toolCalls");
    from_json(member(j, "aggregateUsage"), c.aggregateUsage);
    // Written before the mark existed: whatever a tool returned, in the messages or waiting in the
    // cache for a resume to put there, may have carried outside text.
    const auto mark = j.find("outsideText");
    // Must come after messages and executionCache are decoded, because the fallback inspects both.
    // Without a mark, a checkpoint with only user text and an empty cache gives false, while one
    // cached outcome is enough for true. A null counts as no mark; a stored false is taken as it
    // is, even when results are present.
    c.outsideText = mark == j.end() || mark->is_null()
                        ? !c.executionCache.empty() || holdsToolResults(c.messages)
                        : json::getBool(j, "outsideText");
}

std::string encodeAgentCheckpoint(const AgentRuntimeCheckpoint &checkpoint) {
    nlohmann::json j;
    to_json(j, checkpoint);
    return json::compact(j);
}

AgentRuntimeCheckpoint decodeAgentCheckpoint(std::string_view bytes) {
    // Parsing under a bound comes first, so the decoders below only see a value that passed it.
    const auto value = json::parseBounded(bytes);
    AgentRuntimeCheckpoint checkpoint;
    try {
        from_json(value, checkpoint);
    } catch (const nlohmann::json::exception &error) {
        throw json::DecodeError(error.what());
    }
    return checkpoint;
}

// Builds the name one whole character at a time until either limit is reached, so a character is
// never cut in the middle. "a/b c" becomes "a_b_c.json", and an empty ID gives just ".json".
std::string FileAgentCheckpointStore::fileName(std::string_view sessionID) {
    std::string stem;
    std::size_t kept = 0;
    for (const auto &character : text::characters(sessionID)) {
        if (kept == kMaxNameCharacters) break;
        const std::string piece = keepsCharacter(character) ? character : std::string("_");
        // The extension counts towards the limit, which leaves 195 bytes for the stem. With
        // four-byte letters it stops after 48, or 192 bytes, since one more would make 196 + 5 =
        // 201.
        if (stem.size() + piece.size() + kExtension.size() > kMaxNameBytes) break;
        stem += piece;
        ++kept;
    }
    return stem + std::string(kExtension);
}

fs::path FileAgentCheckpointStore::fileURL(std::string_view sessionID) const {
    return m_directory / fileName(sessionID);
}

// Runs on every save, so a folder removed in the meantime is created again. Load and clear do not
// call it and so never create the folder.
void FileAgentCheckpointStore::prepareDirectory() const {
    files::ensureDirectory(m_directory);
    std::error_code ignored; // an existing folder keeps the mode it has when this fails
    // Replaces the whole mode, leaving read, write and search to the owner alone.
    fs::permissions(m_directory, fs::perms::owner_all, fs::perm_options::replace, ignored);
}

void FileAgentCheckpointStore::save(const AgentRuntimeCheckpoint &checkpoint) {
    std::lock_guard lock(m_mutex);
    prepareDirectory();
    // Encoding is finished before the file is touched, so an exception here leaves the previous
    // checkpoint as it was.
    const std::string bytes = encodeAgentCheckpoint(checkpoint);
    // Created 0600 from the start and renamed into place: a failed write leaves the old file.
    files::writeAtomic(fileURL(checkpoint.sessionID), bytes);
}

std::optional<AgentRuntimeCheckpoint> FileAgentCheckpointStore::load(const std::string &sessionID) {
    std::lock_guard lock(m_mutex);
    const fs::path path = fileURL(sessionID);
    std::error_code error;
    // A missing file or folder is not an error to exists and means there is no checkpoint. Other
    // failures, such as a denied lookup, set the error code and are thrown, so they are not
    // mistaken for a fresh session.
    if (!fs::exists(path, error)) {
        if (error) throw FileError("cannot inspect " + path.string() + ": " + error.message());
        return std::nullopt;
    }
    auto bytes = files::readFile(path);
    if (!bytes) throw FileError("cannot read " + path.string());
    return decodeAgentCheckpoint(*bytes);
}

void FileAgentCheckpointStore::clear(const std::string &sessionID) {
    std::lock_guard lock(m_mutex);
    const fs::path path = fileURL(sessionID);
    std::error_code error;
    // Removing a file that is not there sets no error, so clearing a session without a checkpoint
    // succeeds and clear can be repeated.
    fs::remove(path, error);
    if (error) throw FileError("cannot remove " + path.string() + ": " + error.message());
}

} // namespace brevane
