#pragma once
// JSON pieces shared by the companion records: UUID text, written upper-case and read in either
// case, and dates in the form the carrying coder chooses (DateCodec). Pure; thread-safe.
#include <string>

#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/DateCodec.hpp"
#include "Brevane/foundation/Json.hpp"

namespace brevane {

namespace CompanionJson {

// A required UUID member, upper-cased; DecodeError unless 8-4-4-4-12 hex digits.
std::string getUUID(const json::Json &object, std::string_view key);
std::string writeUUID(const std::string &uuid); // upper-case
Date getDate(const json::Json &object, std::string_view key, const DateCodec &dates);
std::optional<Date> optDate(const json::Json &object, std::string_view key, const DateCodec &dates);

} // namespace CompanionJson
} // namespace brevane
