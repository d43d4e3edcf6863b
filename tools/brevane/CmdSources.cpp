// Source commands: read the Messages database into a batch, and exercise the copier.
#include "tools/brevane/Commands.hpp"

#include "Brevane/foundation/Date.hpp"
#include "Brevane/sources/DatabaseCopier.hpp"
#include "Brevane/sources/IMessageSource.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Two sub-commands that each take exactly one database path and are registered by the file-scope
// objects at the end. One reads messages through IMessageSource and prints the batch as indented
// JSON. The other has DatabaseCopier make a copy, lists the folder that holds it, removes the copy
// and reports whether the folder is gone. A wrong number of paths is thrown as UsageError, which
// main turns into the usage line and exit code 2.
int readIMessage(const std::vector<std::string> &args, std::ostream &out, std::ostream &) {
    brevane::tool::Arguments a(args, {"--since", "--lookback"});
    if (a.positionals().size() != 1) throw brevane::tool::UsageError("one DB is needed");
    std::optional<brevane::Watermark> since;
    // has() decides, not the text: an empty string given on purpose still becomes a watermark,
    // while a missing option leaves the optional empty.
    if (a.has("--since")) since = brevane::Watermark{a.value("--since")};
    const double lookback = a.seconds("--lookback").value_or(0);
    brevane::IMessageSource source(a.positionals()[0], lookback, brevane::Date::now());
    nlohmann::json batch = source.read(since);
    out << batch.dump(2) << "\n";
    return 0;
}

int copyCheck(const std::vector<std::string> &args, std::ostream &out, std::ostream &) {
    brevane::tool::Arguments a(args, {});
    const auto &positional = a.positionals();
    if (positional.size() != 1) throw brevane::tool::UsageError("one DB is needed");
    auto copy = brevane::DatabaseCopier::copyForReading(positional[0]);
    fs::path folder = copy.parent_path();
    auto mode = [](const fs::path &p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        char text[8];
        // Masking with 07777 drops the file type bits, so a regular file readable and writable by
        // its owner alone prints as 0600.
        std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string(text);
    };
    out << "copy folder " << folder.string() << " " << mode(folder) << "\n";
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    // directory_iterator promises no order; sorting keeps the listing comparable between runs.
    std::sort(files.begin(), files.end());
    for (const auto &file : files)
        out << "  " << file.filename().string() << " " << fs::file_size(file) << " bytes " << mode(file)
            << "\n";
    brevane::DatabaseCopier::removeCopy(copy);
    out << (fs::exists(folder) ? "copy NOT removed\n" : "copy removed\n");
    // The exit code comes from looking at the disk again after the removal.
    return fs::exists(folder) ? 1 : 0;
}

brevane::tool::CommandRegistration readReg{
    {"read-imessage", "read-imessage DB [--since WATERMARK] [--lookback SECONDS]   print the batch as JSON",
     readIMessage}};
brevane::tool::CommandRegistration copyReg{
    {"copy-check", "copy-check DB   make, list and remove a private copy", copyCheck}};

} // namespace
