#pragma once
// JSON pieces shared by the companion records: the date form the carrying coder chooses (the
// records fix none; the default is seconds since 2001-01-01) and UUID text, written upper-case
// and read in either case. Pure functions; thread-safe.
#include <string>

#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Json.hpp"

namespace brevane {

// Same shape as the statistics records' codec, which this layer cannot see.
struct CompanionDateCodec {
    json::Json (*encode)(Date) = &encodeReferenceSeconds;
    Date (*decode)(const json::Json &) = &decodeReferenceSeconds; // throws json::DecodeError

    static json::Json encodeReferenceSeconds(Date date);
    static Date decodeReferenceSeconds(const json::Json &value);
    static json::Json encodeIso8601(Date date);
    static Date decodeIso8601(const json::Json &value);
    static CompanionDateCodec iso8601() { return {&encodeIso8601, &decodeIso8601}; }
};

namespace CompanionJson {

// A required UUID member, upper-cased; DecodeError unless 8-4-4-4-12 hex digits.
std::string getUUID(const json::Json &object, std::string_view key);
std::string writeUUID(const std::string &uuid); // upper-case
Date getDate(const json::Json &object, std::string_view key, const CompanionDateCodec &dates);
std::optional<Date> optDate(const json::Json &object, std::string_view key, const CompanionDateCodec &dates);

} // namespace CompanionJson
} // namespace brevane
