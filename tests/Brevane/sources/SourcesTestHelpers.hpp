#pragma once
// Helpers shared by the source tests: fixture databases and contact cards.
#include "Brevane/sources/ContactCard.hpp"
#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace brevane {
// A card as an expectation shows it when it fails.
inline void PrintTo(const ContactCard &c, std::ostream *os) {
    *os << "{" << ::testing::PrintToString(c.fullName) << ", " << ::testing::PrintToString(c.phones) << ", "
        << ::testing::PrintToString(c.emails) << "}";
}
} // namespace brevane

namespace lumora::test {

// A Messages database built from the schema fixture plus an optional script.
inline std::filesystem::path makeMessagesDatabase(const std::filesystem::path &path,
                                                  const std::string &extraSQL = {}) {
    runSqlScript(path, readText(fixturePath("sources/messages_schema.sql")) + extraSQL);
    return path;
}

inline brevane::ContactCard card(std::string name, std::vector<std::string> phones,
                                 std::vector<std::string> emails = {}) {
    return brevane::ContactCard{std::move(name), std::move(phones), std::move(emails)};
}

} // namespace lumora::test
