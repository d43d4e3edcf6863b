/*
 * Reads and writes the UUID and date members of a JSON object, leaving the form of dates to the
 * DateCodec the caller passes.
 */
#include "Brevane/companion/CompanionJson.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"

namespace brevane {

namespace CompanionJson {

std::string getUUID(const json::Json &object, std::string_view key) { return json::getUUID(object, key); }

std::string writeUUID(const std::string &uuid) { return text::upper(uuid); }

Date getDate(const json::Json &object, std::string_view key, const DateCodec &dates) {
    auto it = object.find(std::string(key));
    // A null value counts as missing, so a required date must be present and non-null.
    if (it == object.end() || it->is_null()) throw json::DecodeError(std::string(key) + ": missing key");
    return dates.decode(*it);
}

std::optional<Date> optDate(const json::Json &object, std::string_view key, const DateCodec &dates) {
    auto it = object.find(std::string(key));
    // Absent and null both give nullopt; every other value goes to the codec.
    if (it == object.end() || it->is_null()) return std::nullopt;
    return dates.decode(*it);
}

} // namespace CompanionJson
} // namespace brevane
