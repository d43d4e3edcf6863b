#pragma once
// JSON helpers over nlohmann::json that reproduce the platform coder's rules:
// type-strict reads, absent optionals omitted and null read as absent, the
// {"case":{"_0":payload}} form of payload enums, snake_case key conversion, and an
// output writer with sorted keys, "\/" escaping and compact or pretty layout.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brevane::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A payload that does not have the shape a record needs.
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses text; throws DecodeError on malformed JSON (never nlohmann's own exception).
Json parse(std::string_view text);
OrderedJson parseOrdered(std::string_view text);
std::optional<Json> tryParse(std::string_view text);

// Nesting limit of the bounded readers: deeper than any record or tool input of this system,
// shallow enough that every recursive walk of a value (writers, comparison, copies) stays well
// within a thread's stack. nlohmann reads deep text without recursion; those walks do not.
inline constexpr std::size_t maxNesting = 128;
// True when objects and arrays in the text nest deeper than maxDepth ("[]" is depth 1).
// Brackets inside strings do not count; the text need not be valid JSON.
bool nestsDeeperThan(std::string_view text, std::size_t maxDepth = maxNesting);
// parse / tryParse that also refuse text nested deeper than maxDepth (DecodeError / nullopt).
// Use them for any text from outside: the network, a model, a file another program may write.
Json parseBounded(std::string_view text, std::size_t maxDepth = maxNesting);
std::optional<Json> tryParseBounded(std::string_view text, std::size_t maxDepth = maxNesting);

// Required members: missing, null or of the wrong kind -> DecodeError.
// Integers accept only JSON integers (a float such as 1.5 or 1.0 written with a fraction is
// not an integer); doubles accept integers and floats; bools accept only true/false.
std::int64_t getInt(const Json &object, std::string_view key);
double getDouble(const Json &object, std::string_view key);
bool getBool(const Json &object, std::string_view key);
std::string getString(const Json &object, std::string_view key);
std::string getUUID(const Json &object, std::string_view key);
const Json &getObject(const Json &object, std::string_view key);
const Json &getArray(const Json &object, std::string_view key);

// Optional members: missing or null -> nullopt; present with the wrong kind -> DecodeError.
std::optional<std::int64_t> optInt(const Json &object, std::string_view key);
std::optional<double> optDouble(const Json &object, std::string_view key);
std::optional<bool> optBool(const Json &object, std::string_view key);
std::optional<std::string> optString(const Json &object, std::string_view key);

// The value itself when it is an object; otherwise DecodeError "<what> must be an object".
const Json &requireObject(const Json &value, std::string_view what);

// Value-level strict conversions (same rules as above).
std::int64_t asInt(const Json &value);
double asDouble(const Json &value);
bool asBool(const Json &value);
std::string asString(const Json &value);
// A UUID text in either case, returned upper-case so equality and map keys agree with freshly
// made ids; anything else -> DecodeError.
std::string asUUID(const Json &value);

// Writes key only when the optional holds a value.
template <class J, class T> void putOptional(J &object, const char *key, const std::optional<T> &value) {
    if (value) object[key] = *value;
}

// Payload enum form: {"<caseName>":{"_0":payload}}; a case without payload is {"<caseName>":{}}.
Json caseForm(std::string_view caseName, const Json &payload);
Json caseForm(std::string_view caseName);
// Reads the single key of a payload-enum object; throws DecodeError unless exactly one key.
std::pair<std::string, Json> readCase(const Json &value);

// The platform's convertToSnakeCase: "personIDs" -> "person_i_ds", "evidenceID" -> "evidence_id",
// "myURL" -> "my_url". Like the platform, the first character never starts a word, so a key that
// begins with an acronym splits after its first letter ("URLString" -> "u_rl_string").
// convertFromSnakeCase is the inverse used on decode.
std::string toSnakeCase(std::string_view key);
std::string fromSnakeCase(std::string_view key);
// Recursively renames every object key.
Json snakeCaseKeys(const Json &value);
Json camelCaseKeys(const Json &value);

struct WriteOptions {
    bool sortedKeys = false;   // nlohmann::json objects are already sorted; ordered_json keeps order
    bool escapeSlashes = true; // "/" -> "\/" as the platform encoder does by default
    bool pretty = false;       // two-space indent, "key" : value (platform style)
};
// Integral doubles with magnitude up to 2^53 are written without a fraction ("2", not "2.0"),
// other doubles in the shortest form that reads back exactly: decimal from 1e-4 to 2^53,
// exponential outside ("1e-05", "1.5e+300"), as the platform prints them. NaN and infinities
// are written as null. Ill-formed UTF-8 in strings is written as U+FFFD; write never throws
// for bad text.
std::string write(const Json &value, WriteOptions options = {});
std::string write(const OrderedJson &value, WriteOptions options = {});
// Compact, sorted keys, "/" escaped.
std::string compact(const Json &value);

} // namespace brevane::json
