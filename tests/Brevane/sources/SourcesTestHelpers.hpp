#pragma once
// Helpers shared by the source tests: fixture databases.
#include "tests/support/TestSupport.hpp"

#include <filesystem>
#include <functional>
#include <string>

namespace lumora::test {

// A Messages database built from the schema fixture plus an optional script.
inline std::filesystem::path makeMessagesDatabase(const std::filesystem::path &path,
                                                  const std::string &extraSQL = {}) {
    runSqlScript(path, readText(fixturePath("sources/messages_schema.sql")) + extraSQL);
    return path;
}

} // namespace lumora::test
