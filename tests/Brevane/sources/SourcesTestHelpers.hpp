#pragma once
// Helpers shared by the source tests: fixture databases and running a check as an
// unprivileged user (permission failures cannot happen to root).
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

// Runs fn in a child process as user "nobody" (uid/gid 65534) when we are root, else in a
// child as ourselves; returns fn's result, or -1 when the child could not run it.
int runUnprivileged(const std::function<int()> &fn);

} // namespace lumora::test
