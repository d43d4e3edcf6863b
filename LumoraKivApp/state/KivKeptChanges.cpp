#include "LumoraKivApp/state/KivKeptChanges.hpp"

#include "Brevane/foundation/Json.hpp"

#include <system_error>

namespace lumora {

namespace fs = std::filesystem;
namespace json = brevane::json;

namespace {

constexpr int kVersion = 1;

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

// Only a regular file within the bound is read: a pipe or a device put at the path must not
// hold the launch.
std::optional<std::string> readRegular(const fs::path &path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (ec || !fs::is_regular_file(status)) return std::nullopt;
    const auto size = fs::file_size(path, ec);
    if (ec || size > KivKeptChanges::kMaxFileBytes) return std::nullopt;
    return brevane::files::readFile(path);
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
    return parts;
}

std::string KivKeptChanges::encode() const {
    json::Json out = {{"version", kVersion}};
    if (decisions) out["decisions"] = *decisions;
    if (standingTasks) out["standingTasks"] = *standingTasks;
    if (!documents.empty()) {
        out["documents"] = json::Json::array();
        for (const auto &document : documents)
            out["documents"].push_back(documentJson(document));
    }
    if (!memoryNotes.empty()) out["memoryNotes"] = memoryNotes;
    // Replaced rather than refused: a note's bytes the folder never took are still the user's.
    return out.dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

std::optional<KivKeptChanges> KivKeptChanges::decode(std::string_view bytes) {
    try {
        const auto in = json::parseBounded(bytes);
        json::requireObject(in, "kept changes");
        if (json::getInt(in, "version") != kVersion) return std::nullopt;
        KivKeptChanges changes;
        changes.decisions = json::optString(in, "decisions");
        changes.standingTasks = json::optString(in, "standingTasks");
        if (in.contains("documents"))
            for (const auto &document : json::getArray(in, "documents"))
                changes.documents.push_back(documentFrom(document));
        if (in.contains("memoryNotes"))
            for (const auto &[key, value] : json::getObject(in, "memoryNotes").items()) {
                if (!value.is_string()) throw json::DecodeError("a memory note must be text");
                changes.memoryNotes.emplace(key, value.get<std::string>());
            }
        return changes;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::vector<fs::path> KivKeptChanges::recoveryFiles(const brevane::PlatformPaths &paths) {
    std::vector<fs::path> files;
    for (const auto &folder : {paths.supportFolder, paths.configFolder, paths.tempBase.parent_path()})
        if (!folder.empty()) files.push_back(folder / kFileName);
    if (!paths.home.empty()) files.push_back(paths.home / (std::string(".lumora-kiv-") + kFileName));
    return files;
}

std::optional<fs::path> KivKeptChanges::writeRecovery(const KivKeptChanges &changes,
                                                      const brevane::PlatformPaths &paths) {
    const std::string bytes = changes.encode();
    for (const auto &file : recoveryFiles(paths)) {
        try {
            brevane::files::writeAtomic(file, bytes);
            return file;
        } catch (const std::exception &) { // the next place may take it
        }
    }
    return std::nullopt;
}

std::optional<KivRecovery> KivRecovery::find(const brevane::PlatformPaths &paths) {
    for (const auto &file : KivKeptChanges::recoveryFiles(paths)) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(file, ec))) continue;
        if (const auto bytes = readRegular(file))
            if (auto changes = KivKeptChanges::decode(*bytes); changes && !changes->empty())
                return KivRecovery{file, std::move(*changes)};
        // Not ours to read: kept aside, never read again as changes.
        try {
            brevane::files::moveAside(file);
        } catch (const std::exception &) { // left where it is; it is not offered
        }
    }
    return std::nullopt;
}

} // namespace lumora
