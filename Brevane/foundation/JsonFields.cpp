/*
 * Reads typed members out of a JSON object and makes each decoding failure name the path to the
 * bad value. The typed readers pass a strict conversion to getWith, optWith or getListWith, which
 * find the member through required or member and run the conversion inside at. A DecodeError
 * thrown there reaches rethrowAt, which puts one key in front, so the path grows from the
 * innermost value outwards as nested reads unwind.
 */
#include "Brevane/foundation/JsonFields.hpp"

#include "Brevane/foundation/Text.hpp"

namespace brevane {

namespace JsonFields {

namespace {
// Also the mark by which rethrowAt knows that a message already has a path, so messages built with
// a path must start with exactly this text.
constexpr std::string_view kAt = "at ";
}

// A failure m in element 2 of "ids" becomes "at [2]: m", then "at ids[2]: m", and under an outer
// key "a" it ends as "at a.ids[2]: m".
void rethrowAt(std::string_view key, const json::DecodeError &error) {
    const std::string_view what = error.what();
    std::string path(key);
    // An inner error already carries a path: join it ("a" + "b" -> "a.b", "a" + "[0]" -> "a[0]").
    if (what.substr(0, kAt.size()) == kAt) {
        const std::string_view rest = what.substr(kAt.size());
        if (!rest.empty() && rest.front() != '[') path += '.';
        throw json::DecodeError(std::string(kAt) + path + std::string(rest));
    }
    throw json::DecodeError(std::string(kAt) + path + ": " + std::string(what));
}

const json::Json &object(const json::Json &value) {
    if (!value.is_object())
        throw json::DecodeError(std::string("expected an object, found ") + value.type_name());
    return value;
}

const json::Json *member(const json::Json &object, std::string_view key) {
    // Called only for its throw on a non-object, before find runs; qualified because the parameter
    // hides the function's name.
    JsonFields::object(object);
    auto it = object.find(std::string(key));
    if (it == object.end() || it->is_null()) return nullptr;
    // Points into the caller's object, so it is valid only while that object lives unchanged.
    return &*it;
}

const json::Json &required(const json::Json &object, std::string_view key) {
    const json::Json *value = member(object, key);
    // Writes the path itself because getWith calls this outside at; wrapping that call as well
    // would name the key twice.
    if (!value) throw json::DecodeError(std::string(kAt) + std::string(key) + ": missing key");
    return *value;
}

std::int64_t getInt(const json::Json &object, std::string_view key) {
    return getWith(object, key, [](const json::Json &v) { return json::asInt(v); });
}
double getDouble(const json::Json &object, std::string_view key) {
    return getWith(object, key, [](const json::Json &v) { return json::asDouble(v); });
}
bool getBool(const json::Json &object, std::string_view key) {
    return getWith(object, key, [](const json::Json &v) { return json::asBool(v); });
}
std::string getString(const json::Json &object, std::string_view key) {
    return getWith(object, key, [](const json::Json &v) { return json::asString(v); });
}
std::string getUUID(const json::Json &object, std::string_view key) {
    return getWith(object, key, [](const json::Json &v) { return json::asUUID(v); });
}
Date getDate(const json::Json &object, std::string_view key, const DateCodec &dates) {
    return getWith(object, key, [&](const json::Json &v) { return dates.decode(v); });
}
// Only a missing or null member gives nullopt: {"n":"3"} still throws, under "at n".
std::optional<std::int64_t> optInt(const json::Json &object, std::string_view key) {
    return optWith(object, key, [](const json::Json &v) { return json::asInt(v); });
}
std::optional<double> optDouble(const json::Json &object, std::string_view key) {
    return optWith(object, key, [](const json::Json &v) { return json::asDouble(v); });
}
std::optional<std::string> optString(const json::Json &object, std::string_view key) {
    return optWith(object, key, [](const json::Json &v) { return json::asString(v); });
}
std::optional<std::string> optUUID(const json::Json &object, std::string_view key) {
    return optWith(object, key, [](const json::Json &v) { return json::asUUID(v); });
}
std::optional<Date> optDate(const json::Json &object, std::string_view key, const DateCodec &dates) {
    return optWith(object, key, [&](const json::Json &v) { return dates.decode(v); });
}
// One bad element fails the whole list; an empty array gives an empty vector.
std::vector<std::int64_t> getIntList(const json::Json &object, std::string_view key) {
    return getListWith(object, key, [](const json::Json &v) { return json::asInt(v); });
}
std::vector<std::string> getStringList(const json::Json &object, std::string_view key) {
    return getListWith(object, key, [](const json::Json &v) { return json::asString(v); });
}

std::string writeUUID(const std::string &uuid) { return text::upper(uuid); }

void putOptionalDate(json::Json &object, const char *key, const std::optional<Date> &value,
                     const DateCodec &dates) {
    // An empty value leaves the object alone, so a member already stored under key stays.
    if (value) object[key] = dates.encode(*value);
}

} // namespace JsonFields
} // namespace brevane
