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

int readIMessage(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    auto positional = brevane::tool::positionals(args, {"--since", "--lookback"});
    if (positional.size() != 1) {
        err << "usage: brevane read-imessage DB [--since WATERMARK] [--lookback SECONDS]\n";
        return 2;
    }
    std::optional<brevane::Watermark> since;
    if (brevane::tool::flag(args, "--since"))
        since = brevane::Watermark{brevane::tool::option(args, "--since")};
    double lookback = 0;
    if (auto text = brevane::tool::option(args, "--lookback"); !text.empty()) lookback = std::stod(text);
    brevane::IMessageSource source(positional[0], lookback, brevane::Date::now());
    nlohmann::json batch = source.read(since);
    out << batch.dump(2) << "\n";
    return 0;
}

int copyCheck(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    auto positional = brevane::tool::positionals(args, {});
    if (positional.size() != 1) {
        err << "usage: brevane copy-check DB\n";
        return 2;
    }
    auto copy = brevane::DatabaseCopier::copyForReading(positional[0]);
    fs::path folder = copy.parent_path();
    auto mode = [](const fs::path &p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        char text[8];
        std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string(text);
    };
    out << "copy folder " << folder.string() << " " << mode(folder) << "\n";
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto &file : files)
        out << "  " << file.filename().string() << " " << fs::file_size(file) << " bytes " << mode(file)
            << "\n";
    brevane::DatabaseCopier::removeCopy(copy);
    out << (fs::exists(folder) ? "copy NOT removed\n" : "copy removed\n");
    return fs::exists(folder) ? 1 : 0;
}

brevane::tool::CommandRegistration readReg{
    {"read-imessage", "read-imessage DB [--since WATERMARK] [--lookback SECONDS]   print the batch as JSON",
     readIMessage}};
brevane::tool::CommandRegistration copyReg{
    {"copy-check", "copy-check DB   make, list and remove a private copy", copyCheck}};

} // namespace
