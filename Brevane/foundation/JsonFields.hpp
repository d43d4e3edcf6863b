#pragma once
// JSON pieces shared by the stored and exchanged records: readers whose errors name the key path
// ("at people[0].balance: missing key"), UUID text written upper-case and read in either case,
// exact enumeration words, and dates in the form the carrying coder chooses (DateCodec).
// Integers come only from JSON integers that fit 64 bits; a JSON integer reads into a real.
// A null reads as absent. Pure; thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/DateCodec.hpp"
#include "Brevane/foundation/EnumWords.hpp"
#include "Brevane/foundation/Json.hpp"

namespace brevane {

namespace JsonFields {

// Runs read() and prefixes the key to the path of any DecodeError it throws.
template <class F> auto at(std::string_view key, F &&read) -> decltype(read());
[[noreturn]] void rethrowAt(std::string_view key, const json::DecodeError &error);

// The value itself when it is an object; DecodeError otherwise.
const json::Json &object(const json::Json &value);
// The member, or nullptr when missing or null; throws when `object` is not an object.
const json::Json *member(const json::Json &object, std::string_view key);
const json::Json &required(const json::Json &object, std::string_view key);

std::int64_t getInt(const json::Json &object, std::string_view key);
double getDouble(const json::Json &object, std::string_view key);
bool getBool(const json::Json &object, std::string_view key);
std::string getString(const json::Json &object, std::string_view key);
std::string getUUID(const json::Json &object, std::string_view key); // upper-cased
Date getDate(const json::Json &object, std::string_view key, const DateCodec &dates);
std::optional<std::int64_t> optInt(const json::Json &object, std::string_view key);
std::optional<double> optDouble(const json::Json &object, std::string_view key);
std::optional<std::string> optString(const json::Json &object, std::string_view key);
std::optional<std::string> optUUID(const json::Json &object, std::string_view key);
std::optional<Date> optDate(const json::Json &object, std::string_view key, const DateCodec &dates);
std::vector<std::int64_t> getIntList(const json::Json &object, std::string_view key);
std::vector<std::string> getStringList(const json::Json &object, std::string_view key);

std::string writeUUID(const std::string &uuid); // upper-case

// A required or optional member read by `read(value)`, errors under the key's path.
template <class F> auto getWith(const json::Json &object, std::string_view key, F &&read) {
    const json::Json &value = required(object, key);
    return at(key, [&] { return read(value); });
}
template <class F> auto optWith(const json::Json &object, std::string_view key, F &&read) {
    const json::Json *value = member(object, key);
    using T = decltype(read(*value));
    if (!value) return std::optional<T>();
    return at(key, [&] { return std::optional<T>(read(*value)); });
}

// Each element of an array read by `read(element)`, errors under "[i]".
template <class F> auto listWith(const json::Json &array, F &&read) {
    using T = decltype(read(array));
    if (!array.is_array())
        throw json::DecodeError(std::string("expected an array, found ") + array.type_name());
    std::vector<T> out;
    out.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i)
        out.push_back(at("[" + std::to_string(i) + "]", [&] { return read(array[i]); }));
    return out;
}
template <class F> auto getListWith(const json::Json &object, std::string_view key, F &&read) {
    return getWith(object, key, [&](const json::Json &array) { return listWith(array, read); });
}
template <class F> auto optListWith(const json::Json &object, std::string_view key, F &&read) {
    return optWith(object, key, [&](const json::Json &array) { return listWith(array, read); });
}

// An enumeration word, matched exactly; any other text fails.
template <class E, std::size_t N> E asWord(const json::Json &value, const EnumWords<E, N> &words) {
    const std::string text = json::asString(value);
    if (const auto found = words.value(text)) return *found;
    throw json::DecodeError("unknown word \"" + text + "\"");
}
template <class E, std::size_t N>
E getWord(const json::Json &object, std::string_view key, const EnumWords<E, N> &words) {
    return getWith(object, key, [&](const json::Json &value) { return asWord(value, words); });
}

// Writes each element with `write(element)`.
template <class T, class F> json::Json writeList(const std::vector<T> &values, F &&write) {
    json::Json out = json::Json::array();
    for (const T &value : values)
        out.push_back(write(value));
    return out;
}
template <class T> void putOptional(json::Json &object, const char *key, const std::optional<T> &value) {
    if (value) object[key] = *value;
}
void putOptionalDate(json::Json &object, const char *key, const std::optional<Date> &value,
                     const DateCodec &dates);

template <class F> auto at(std::string_view key, F &&read) -> decltype(read()) {
    try {
        return read();
    } catch (const json::DecodeError &error) {
        rethrowAt(key, error);
    }
}

} // namespace JsonFields
} // namespace brevane
