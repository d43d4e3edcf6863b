/*
 * Keeps documents either in a map in memory or as one Markdown file each in a folder, depending on
 * whether a directory was given. In a folder, serialize writes a header of "key: value" lines
 * followed by the body, and parse reads that layout back, taking the id from the file name.
 * Nothing read is cached: each lookup and listing goes through the folder again, so edits made to
 * the files show up on the next call. Creating and updating both end in save, which reports a
 * refused write as KivDocumentWriteError.
 */
#include "Brevane/intelligence/KivDocumentStore.hpp"

#include <algorithm>
#include <system_error>

#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"

namespace brevane {

namespace {

constexpr std::size_t kTitleCharacters = 120;
constexpr std::string_view kOpening = "---\n";
// The line feeds on both sides make the mark count only as a whole line, so dashes within a value
// do not end the header.
constexpr std::string_view kClosing = "\n---\n";

// Header values come from contact names and handles; a line feed in one would end its line
// early and let the rest pose as a header key or close the header.
std::string headerValue(std::string_view value) { return text::replaceAll(std::string(value), "\n", " "); }

// Starts with the line feed because the header so far has none at its end. An empty value is left
// out like a missing one, so it reads back as missing.
void addOptionalLine(std::string &header, std::string_view key, const std::optional<std::string> &value) {
    if (!value || value->empty()) return;
    header += "\n";
    header += key;
    header += ": ";
    header += headerValue(*value);
}

} // namespace

KivDocumentStore::KivDocumentStore(std::optional<std::filesystem::path> directory)
    : m_directory(std::move(directory)) {
    if (!m_directory) return;
    try {
        files::ensureDirectory(*m_directory);
    } catch (const FileError &) {
        // Reads then list nothing and every write reports its failure.
    }
}

std::filesystem::path KivDocumentStore::defaultDirectory(const std::filesystem::path &supportFolder) {
    return supportFolder / "agent-workspace";
}

// Line feeds become spaces before trimming, so "\nIntro\nAnn " gives "Intro Ann". A title with
// nothing left becomes "Untitled", and the cut to 120 characters comes last.
std::string KivDocumentStore::normalizedTitle(std::string_view title) {
    const auto trimmed = text::trim(text::replaceAll(std::string(title), "\n", " "));
    if (trimmed.empty()) return "Untitled";
    return text::prefix(trimmed, kTitleCharacters);
}

// Also empty in memory mode, so callers must handle that mode before they read an empty result as
// a bad id.
std::optional<std::filesystem::path> KivDocumentStore::fileFor(std::string_view id) const {
    // Only a UUID becomes a path, so an id such as "../x" can never name a file to write or remove.
    if (!m_directory || !isUUID(id)) return std::nullopt;
    return *m_directory / (std::string(id) + ".md");
}

// The order is not meaningful to callers: memory mode follows the map, and a folder is listed in
// whatever order the file system gives.
std::vector<KivDocument> KivDocumentStore::allDocuments() const {
    std::vector<KivDocument> documents;
    if (!m_directory) {
        documents.reserve(m_memory.size());
        for (const auto &[id, document] : m_memory)
            documents.push_back(document);
        return documents;
    }
    std::error_code error;
    // The error_code overload turns a missing or unreadable folder into an empty list instead of
    // an exception.
    std::filesystem::directory_iterator entries(*m_directory, error);
    if (error) return documents;
    for (const auto &entry : entries) {
        const auto &path = entry.path();
        const auto name = path.filename().string();
        if (name.starts_with('.') || path.extension() != ".md") continue;
        if (!entry.is_regular_file(error)) continue;
        const auto bytes = files::readFile(path);
        // One file that cannot be read or decoded is passed over, so it does not hide the others.
        if (!bytes || !text::isValidUtf8(*bytes)) continue;
        // The file name supplies the id without a UUID check, so a hand-placed "notes.md" with a
        // valid header is listed under "notes", although save refuses that id.
        if (auto document = parse(*bytes, path.stem().string())) documents.push_back(std::move(*document));
    }
    return documents;
}

std::vector<KivDocument> KivDocumentStore::list() const {
    auto documents = allDocuments();
    // Newest change first; the stable sort leaves documents with equal times in the order they
    // were gathered.
    std::stable_sort(documents.begin(), documents.end(),
                     [](const KivDocument &a, const KivDocument &b) { return a.updatedAt > b.updatedAt; });
    return documents;
}

std::optional<KivDocument> KivDocumentStore::document(std::string_view id) const {
    if (!m_directory) {
        const auto found = m_memory.find(id);
        if (found == m_memory.end()) return std::nullopt;
        return found->second;
    }
    // Compares ids instead of building a path, so a listed file whose name is not a UUID is found
    // as well. Each lookup therefore reads the whole folder.
    for (auto &document : allDocuments())
        if (document.id == id) return std::move(document);
    return std::nullopt;
}

void KivDocumentStore::save(const KivDocument &document) {
    if (!m_directory) {
        m_memory.insert_or_assign(document.id, document);
        return;
    }
    const auto file = fileFor(document.id);
    // The directory is known to be set here, so an empty result can only mean that the id is not a
    // UUID.
    if (!file)
        throw KivDocumentWriteError("The document \"" + document.id +
                                    "\" is not one this workspace can write; save it as a new document.");
    try {
        files::writeAtomic(*file, serialize(document));
    } catch (const FileError &error) {
        // Translating the error gives callers a single exception type for both kinds of refused
        // write.
        throw KivDocumentWriteError(std::string("The document could not be saved: ") + error.what());
    }
}

KivDocument KivDocumentStore::create(std::string_view title, std::string body,
                                     std::optional<std::string> personName,
                                     std::optional<std::string> handleID,
                                     std::optional<std::string> sourceItemID, Date now, bool editedByUser) {
    // The values follow the field order of KivDocument, and the time appears twice so that a new
    // document starts with equal created and updated times.
    KivDocument document{makeUUID(),  normalizedTitle(title), std::move(body),     now,
                         now,         std::move(personName),  std::move(handleID), std::move(sourceItemID),
                         editedByUser};
    // Saving comes before returning, so a failed write throws and no caller receives a document
    // that was not stored.
    save(document);
    return document;
}

std::optional<KivDocument> KivDocumentStore::update(std::string_view id, std::optional<std::string> title,
                                                    std::optional<std::string> body, bool editedByUser,
                                                    Date now) {
    // This is a copy; the stored document stays as it was until save goes through.
    auto document = this->document(id);
    if (!document) return std::nullopt;
    bool changed = false;
    if (title) {
        auto normalized = normalizedTitle(*title);
        // Compared after normalizing, so passing "Intro " for a stored "Intro" is no change.
        if (normalized != document->title) {
            document->title = std::move(normalized);
            changed = true;
        }
    }
    if (body && *body != document->body) {
        document->body = std::move(*body);
        changed = true;
    }
    // Without a real change nothing is written: the document keeps its time and its place in the
    // list, and the user-edit flag stays as it was even if the call asks for it.
    if (!changed) return document;
    document->updatedAt = now;
    // The flag is only ever switched on, so a later update by the agent does not erase the mark of
    // a user's edit.
    document->editedByUser = document->editedByUser || editedByUser;
    save(*document);
    return document;
}

void KivDocumentStore::remove(std::string_view id) {
    if (!m_directory) {
        // The find accepts a string_view directly, while erasing by key would need a std::string
        // before C++23.
        if (const auto found = m_memory.find(id); found != m_memory.end()) m_memory.erase(found);
        return;
    }
    const auto file = fileFor(id);
    // An id that is not a UUID is ignored here, whereas save throws for it.
    if (!file) return;
    std::error_code ignored;
    std::filesystem::remove(*file, ignored);
}

// The id is not written, because the file name carries it. The title is flattened again, since
// save also takes documents that never went through normalizedTitle.
std::string KivDocumentStore::serialize(const KivDocument &document) {
    std::string header = "title: " + headerValue(document.title);
    header += "\ncreated: " + dates::iso8601(document.createdAt);
    header += "\nupdated: " + dates::iso8601(document.updatedAt);
    addOptionalLine(header, "person", document.personName);
    addOptionalLine(header, "handle", document.handleID);
    addOptionalLine(header, "source", document.sourceItemID);
    if (document.editedByUser) header += "\neditedByUser: true";
    // One blank line separates header and body, and parse removes exactly one, so a body that
    // itself starts with a line feed comes back unchanged.
    return std::string(kOpening) + header + "\n---\n\n" + document.body;
}

std::optional<KivDocument> KivDocumentStore::parse(std::string_view text, std::string_view id) {
    if (!text.starts_with(kOpening)) return std::nullopt;
    const auto rest = text.substr(kOpening.size());
    // The first closing line is the header's own, as header values hold no line feeds; a "---"
    // line in the body comes later and stays part of the body.
    const auto close = rest.find(kClosing);
    if (close == std::string_view::npos) return std::nullopt;
    const auto header = rest.substr(0, close);
    auto body = rest.substr(close + kClosing.size());
    if (body.starts_with('\n')) body.remove_prefix(1);

    std::map<std::string, std::string, std::less<>> values;
    for (const auto &line : text::split(header, "\n")) {
        // Splits at the first separator only, so "title: Re: budget" gives the value "Re: budget".
        // Lines without a separator are skipped, and the last of several equal keys wins.
        const auto separator = line.find(": ");
        if (line.empty() || separator == std::string::npos) continue;
        values.insert_or_assign(line.substr(0, separator), line.substr(separator + 2));
    }
    const auto value = [&](std::string_view key) -> std::optional<std::string> {
        const auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };

    auto title = value("title");
    const auto created = value("created");
    const auto updated = value("updated");
    // Title and both times are required. Other keys are optional, and those serialize does not
    // know are lost at the next save.
    if (!title || !created || !updated) return std::nullopt;
    const auto createdAt = dates::parseIso8601(*created);
    const auto updatedAt = dates::parseIso8601(*updated);
    if (!createdAt || !updatedAt) return std::nullopt;
    // A missing flag compares unequal to "true" and so reads as false, which matches serialize
    // writing that line only when it is set.
    return KivDocument{std::string(id), std::move(*title), std::string(body),
                       *createdAt,      *updatedAt,        value("person"),
                       value("handle"), value("source"),   value("editedByUser") == "true"};
}

} // namespace brevane
