#pragma once
// Small path helpers the file and tool tests share.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace lumora::test {

// A path in single quotes for a shell command (test paths hold no quote).
inline std::string shellQuoted(const std::filesystem::path &path) { return "'" + path.string() + "'"; }

// The names in a folder, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace lumora::test
