#pragma once
// JSON plumbing shared by the statistics records: the date form a caller chooses, and readers
// whose errors name the key path ("at contacts[0].sentCount: expected integer, found number").
// Pure functions; thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/DateCodec.hpp"
#include "Brevane/foundation/Json.hpp"

namespace brevane {

namespace RecordJson {

// Runs read() and prefixes the key to the path of any DecodeError it throws.
template <class F> auto at(std::string_view key, F &&read) -> decltype(read());
[[noreturn]] void rethrowAt(std::string_view key, const json::DecodeError &error);

// The member, or nullptr when missing or null; throws when `object` is not an object.
const json::Json *member(const json::Json &object, std::string_view key);
const json::Json &required(const json::Json &object, std::string_view key);

std::int64_t getInt(const json::Json &object, std::string_view key);
double getDouble(const json::Json &object, std::string_view key);
std::string getString(const json::Json &object, std::string_view key);
Date getDate(const json::Json &object, std::string_view key, const DateCodec &codec);
std::optional<std::int64_t> optInt(const json::Json &object, std::string_view key);
std::optional<double> optDouble(const json::Json &object, std::string_view key);
std::optional<std::string> optString(const json::Json &object, std::string_view key);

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
// An array member, each element read by `read(element)`, errors under "key[i]".
template <class F> auto getArrayWith(const json::Json &object, std::string_view key, F &&read) {
    const json::Json &array = required(object, key);
    using T = decltype(read(array));
    return at(key, [&] {
        if (!array.is_array())
            throw json::DecodeError(std::string("expected an array, found ") + array.type_name());
        std::vector<T> out;
        out.reserve(array.size());
        for (std::size_t i = 0; i < array.size(); ++i)
            out.push_back(at("[" + std::to_string(i) + "]", [&] { return read(array[i]); }));
        return out;
    });
}

template <class F> auto at(std::string_view key, F &&read) -> decltype(read()) {
    try {
        return read();
    } catch (const json::DecodeError &error) {
        rethrowAt(key, error);
    }
}

} // namespace RecordJson
} // namespace brevane
