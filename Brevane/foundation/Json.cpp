/*
 * Reads and writes JSON around nlohmann's value types, with typed member access and key conversion
 * between camel case and snake case. Text is parsed into a tree, with or without a depth bound;
 * the get and opt accessors then look a member up, check its kind and report a mismatch as a
 * DecodeError naming the key. For output, write hands a tree to the recursive Writer, which
 * appends to one string under the given options. No state is kept between calls.
 */
#include "Brevane/foundation/Json.hpp"

#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <vector>

namespace brevane::json {

namespace {

const char *kindName(const Json &value) {
    if (value.is_number_integer()) return "integer";
    if (value.is_number_float()) return "number";
    return value.type_name();
}

[[noreturn]] void wrongKind(std::string_view expected, const Json &value) {
    throw DecodeError("expected " + std::string(expected) + ", found " + kindName(value));
}

// The member or nullptr when the key is missing or null. Non-objects fail.
const Json *member(const Json &object, std::string_view key) {
    if (!object.is_object())
        throw DecodeError("expected an object holding \"" + std::string(key) + "\", found " +
                          kindName(object));
    auto it = object.find(std::string(key));
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json &required(const Json &object, std::string_view key) {
    const Json *value = member(object, key);
    if (!value) throw DecodeError("missing key \"" + std::string(key) + "\"");
    return *value;
}

// Runs read and puts the key in front of a DecodeError's message, as in "age": expected an
// integer, found string. Other exceptions pass through untouched.
template <class T, class F> T withKey(std::string_view key, F &&read) {
    try {
        return read();
    } catch (const DecodeError &error) {
        throw DecodeError("\"" + std::string(key) + "\": " + error.what());
    }
}

// ---- key conversion ----

// One user-perceived character: a base code point plus the combining marks after it.
struct KeyChar {
    std::size_t begin;
    std::size_t end;
    int8_t category; // general category of the first code point
};

// Splits the key into byte ranges, folding a combining mark into the character before it, so that
// a word boundary never separates a letter from its accent. "e" followed by U+0301 is three bytes
// and gives one entry, 0 to 3. A mark at the very start becomes an entry itself.
std::vector<KeyChar> keyChars(std::string_view key) {
    std::vector<KeyChar> chars;
    const auto *s = reinterpret_cast<const uint8_t *>(key.data());
    int32_t length = static_cast<int32_t>(key.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // An ill-formed sequence gives a negative c; it counts as unassigned, hence neither upper
        // nor lower case, and its bytes stay in the range.
        int8_t category = c < 0 ? static_cast<int8_t>(U_UNASSIGNED) : u_charType(c);
        bool mark = category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK ||
                    category == U_COMBINING_SPACING_MARK;
        if (mark && !chars.empty()) {
            chars.back().end = static_cast<std::size_t>(i);
            continue;
        }
        chars.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(i), category});
    }
    return chars;
}

bool isUpper(const KeyChar &c) {
    return c.category == U_UPPERCASE_LETTER || c.category == U_TITLECASE_LETTER;
}
bool isLower(const KeyChar &c) { return c.category == U_LOWERCASE_LETTER; }

std::string lowerCased(std::string_view s) { return text::lower(s); }

// First code point title-cased, the rest lower-cased (the platform's "capitalized" of one word).
std::string capitalized(std::string_view s) {
    if (s.empty()) return {};
    const auto *bytes = reinterpret_cast<const uint8_t *>(s.data());
    int32_t firstLength = 0;
    UChar32 first;
    U8_NEXT(bytes, firstLength, static_cast<int32_t>(s.size()), first);
    std::string head;
    if (first < 0) {
        head = std::string(s.substr(0, static_cast<std::size_t>(firstLength)));
    } else {
        icu::UnicodeString title(first);
        // The root locale keeps the result independent of the user's language: under Turkish rules
        // "i" would become a dotted capital. The mapping may change the letter count, as "ß"
        // becomes "Ss".
        title.toTitle(nullptr, icu::Locale::getRoot(),
                      U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT);
        title.toUTF8String(head);
    }
    return head + text::lower(s.substr(static_cast<std::size_t>(firstLength)));
}

// Rebuilds the tree with every object key passed through rename, at each level and inside arrays.
// Keys that serve as data, such as identifiers in a map, are renamed too. When two keys of one
// object end up the same, the one visited later replaces the earlier.
template <class J> J renameKeys(const J &value, std::string (*rename)(std::string_view)) {
    if (value.is_object()) {
        J result = J::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            result[rename(it.key())] = renameKeys(it.value(), rename);
        return result;
    }
    if (value.is_array()) {
        J result = J::array();
        for (const auto &element : value)
            result.push_back(renameKeys(element, rename));
        return result;
    }
    return value;
}

// ---- writer ----

void appendHex4(std::string &out, unsigned value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(kDigits[(value >> shift) & 0xF]);
}

void appendString(std::string &out, std::string_view s, bool escapeSlashes) {
    out.push_back('"');
    const auto *bytes = reinterpret_cast<const uint8_t *>(s.data());
    int32_t length = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < length) {
        uint8_t byte = bytes[i];
        // A run that needs no escape goes in whole.
        int32_t plain = i;
        // The slash ends a run even when it is not escaped; the switch below then writes it by the
        // option. Bytes from 0x80 up end it too, since they need checking as UTF-8.
        while (plain < length && bytes[plain] >= 0x20 && bytes[plain] < 0x80 && bytes[plain] != '"' &&
               bytes[plain] != '\\' && bytes[plain] != '/')
            ++plain;
        if (plain > i) {
            out.append(s.substr(static_cast<std::size_t>(i), static_cast<std::size_t>(plain - i)));
            i = plain;
            continue;
        }
        if (byte < 0x80) {
            ++i;
            switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += escapeSlashes ? "\\/" : "/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20)
                    appendHex4(out, byte);
                else
                    out.push_back(static_cast<char>(byte));
            }
            continue;
        }
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            out += "\xEF\xBF\xBD"; // U+FFFD for each ill-formed subsequence
        else
            out.append(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    out.push_back('"');
}

// The platform writes a double's shortest round-trip description without a trailing ".0":
// decimal notation from 1e-4 up to 2^53, exponential ("1e-05", "1.5e+300") outside that.
void appendDouble(std::string &out, double value) {
    if (!std::isfinite(value)) {
        out += "null"; // JSON has no NaN or infinity
        return;
    }
    constexpr double kExactLimit = 9007199254740992.0; // 2^53
    const double magnitude = std::fabs(value);
    std::array<char, 40> buffer{};
    char *first = buffer.data();
    char *last = buffer.data() + buffer.size();
    std::to_chars_result result;
    // Whole numbers go through int64, so 3.0 is written as 3, which asDouble accepts on the way
    // back. Up to 2^53 the cast is exact; 1e16 is above that and comes out as 1e+16.
    if (value == std::trunc(value) && magnitude <= kExactLimit) {
        // The cast would drop the sign of negative zero.
        if (value == 0 && std::signbit(value)) {
            out += "-0";
            return;
        }
        result = std::to_chars(first, last, static_cast<std::int64_t>(value));
    } else if (magnitude < kExactLimit && magnitude >= 1e-4) {
        // Without a precision, to_chars gives the fewest digits that read back to the same double,
        // here 0.5 or 0.0001.
        result = std::to_chars(first, last, value, std::chars_format::fixed);
    } else {
        result = std::to_chars(first, last, value, std::chars_format::scientific);
    }
    out.append(first, result.ptr);
}

// Appends a value tree to a string by mutual recursion: value() picks the form by type, and
// object() and array() call it again one level deeper. Options and output are held by reference,
// so both must outlive the Writer.
template <class J> class Writer {
  public:
    Writer(const WriteOptions &options, std::string &out) : m_options(options), m_out(out) {}

    void value(const J &v, int depth) {
        switch (v.type()) {
        case nlohmann::detail::value_t::object:
            object(v, depth);
            break;
        case nlohmann::detail::value_t::array:
            array(v, depth);
            break;
        case nlohmann::detail::value_t::string:
            appendString(m_out, v.template get_ref<const typename J::string_t &>(), m_options.escapeSlashes);
            break;
        case nlohmann::detail::value_t::boolean:
            m_out += v.template get<bool>() ? "true" : "false";
            break;
        case nlohmann::detail::value_t::number_integer:
            integer(v.template get<std::int64_t>());
            break;
        // Kept apart from signed integers so that values above the int64 maximum are written in
        // full.
        case nlohmann::detail::value_t::number_unsigned:
            integer(v.template get<std::uint64_t>());
            break;
        case nlohmann::detail::value_t::number_float:
            appendDouble(m_out, v.template get<double>());
            break;
        default:
            m_out += "null";
            break; // null, binary, discarded
        }
    }

  private:
    template <class I> void integer(I number) {
        std::array<char, 24> buffer{};
        auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
        m_out.append(buffer.data(), result.ptr);
    }

    // Ends the line and indents two spaces per level; compact output gets nothing here. In
    // {"a":[1]} the 1 stands at four spaces and its closing bracket at two.
    void newline(int depth) {
        if (!m_options.pretty) return;
        m_out.push_back('\n');
        m_out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    void object(const J &v, int depth) {
        if (v.empty()) {
            m_out += "{}";
            return;
        }
        // Pointers are sorted rather than members, which spares copying whole subtrees; they stay
        // good because v is not changed here.
        std::vector<std::pair<const std::string *, const J *>> members;
        members.reserve(v.size());
        for (auto it = v.begin(); it != v.end(); ++it)
            members.emplace_back(&it.key(), &it.value());
        // The order is by key bytes, so "Z" comes before "a". Without the option, members come in
        // the order the container gives them.
        if (m_options.sortedKeys)
            std::sort(members.begin(), members.end(),
                      [](const auto &a, const auto &b) { return *a.first < *b.first; });
        m_out.push_back('{');
        bool first = true;
        for (const auto &[key, member] : members) {
            if (!first) m_out.push_back(',');
            first = false;
            newline(depth + 1);
            appendString(m_out, *key, m_options.escapeSlashes);
            m_out += m_options.pretty ? " : " : ":";
            value(*member, depth + 1);
        }
        newline(depth);
        m_out.push_back('}');
    }

    void array(const J &v, int depth) {
        if (v.empty()) {
            m_out += "[]";
            return;
        }
        m_out.push_back('[');
        bool first = true;
        for (const auto &element : v) {
            if (!first) m_out.push_back(',');
            first = false;
            newline(depth + 1);
            value(element, depth + 1);
        }
        newline(depth);
        m_out.push_back(']');
    }

    const WriteOptions &m_options;
    std::string &m_out;
};

template <class J> std::string writeAny(const J &value, const WriteOptions &options) {
    std::string out;
    Writer<J>(options, out).value(value, 0);
    return out;
}

template <class J> J parseAny(std::string_view text) {
    try {
        return J::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception &error) {
        throw DecodeError(std::string("malformed JSON: ") + error.what());
    }
}

} // namespace

Json parse(std::string_view text) { return parseAny<Json>(text); }
OrderedJson parseOrdered(std::string_view text) { return parseAny<OrderedJson>(text); }

std::optional<Json> tryParse(std::string_view text) {
    // The last argument turns exceptions off; malformed text then yields a discarded value, which
    // must not be passed on.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// Counts open brackets without parsing, so text can be turned down before a tree is built. With
// maxDepth 1, [1] passes and [[1]] stops at the second bracket. Brackets inside strings do not
// count, and the text need not be valid JSON: a false result speaks of depth alone.
bool nestsDeeperThan(std::string_view text, std::size_t maxDepth) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth > 0 test matters because a stray closing bracket would wrap the unsigned
            // count.
            --depth;
        }
    }
    return false;
}

// Checking the depth first bounds later work as well: renameKeys and Writer recurse once per
// level, so a very deep tree could exhaust the stack there.
Json parseBounded(std::string_view text, std::size_t maxDepth) {
    if (nestsDeeperThan(text, maxDepth))
        throw DecodeError("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
    return parse(text);
}

std::optional<Json> tryParseBounded(std::string_view text, std::size_t maxDepth) {
    if (nestsDeeperThan(text, maxDepth)) return std::nullopt;
    return tryParse(text);
}

const Json &requireObject(const Json &value, std::string_view what) {
    if (!value.is_object()) throw DecodeError(std::string(what) + " must be an object");
    return value;
}

// Accepts only numbers stored as integers. 3.0 is a float to the parser and fails, although its
// value is whole.
std::int64_t asInt(const Json &value) {
    // Unsigned comes first, since is_number_integer() is true for it too and get would convert
    // without a range check. The parser stores non-negative integers as unsigned, so
    // 9223372036854775808 arrives here and is refused.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw DecodeError("integer out of range");
        return static_cast<std::int64_t>(number);
    }
    if (!value.is_number_integer()) wrongKind("an integer", value);
    return value.get<std::int64_t>();
}

// Takes integers as well as floats, because appendDouble writes whole doubles without a decimal
// point. Integers beyond 2^53 may be rounded.
double asDouble(const Json &value) {
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    if (!value.is_number_float()) wrongKind("a number", value);
    return value.get<double>();
}

bool asBool(const Json &value) {
    if (!value.is_boolean()) wrongKind("a boolean", value);
    return value.get<bool>();
}

std::string asString(const Json &value) {
    if (!value.is_string()) wrongKind("a string", value);
    return value.get<std::string>();
}

// Either case is accepted, and the result is put in upper case like makeUUID's, so equal UUIDs
// compare equal as text.
std::string asUUID(const Json &value) {
    std::string text = asString(value);
    if (!isUUID(text)) throw DecodeError("expected a UUID, found \"" + text + "\"");
    return text::upper(text);
}

// The getters need the key present and not null. Here required runs inside withKey, so the message
// for a missing key carries the key prefix as well.
std::int64_t getInt(const Json &object, std::string_view key) {
    return withKey<std::int64_t>(key, [&] { return asInt(required(object, key)); });
}
double getDouble(const Json &object, std::string_view key) {
    return withKey<double>(key, [&] { return asDouble(required(object, key)); });
}
bool getBool(const Json &object, std::string_view key) {
    return withKey<bool>(key, [&] { return asBool(required(object, key)); });
}
std::string getString(const Json &object, std::string_view key) {
    return withKey<std::string>(key, [&] { return asString(required(object, key)); });
}
std::string getUUID(const Json &object, std::string_view key) {
    return withKey<std::string>(key, [&] { return asUUID(required(object, key)); });
}
// Returns a reference into object, which must outlive it. withKey is entered just to throw with
// the key in front; its int result is never produced.
const Json &getObject(const Json &object, std::string_view key) {
    const Json &value = required(object, key);
    if (!value.is_object()) withKey<int>(key, [&]() -> int { wrongKind("an object", value); });
    return value;
}
const Json &getArray(const Json &object, std::string_view key) {
    const Json &value = required(object, key);
    if (!value.is_array()) withKey<int>(key, [&]() -> int { wrongKind("an array", value); });
    return value;
}

// In the opt accessors a missing key and an explicit null both give nullopt, but a value of the
// wrong kind still throws, and so does a first argument that is not an object.
std::optional<std::int64_t> optInt(const Json &object, std::string_view key) {
    const Json *value = member(object, key);
    if (!value) return std::nullopt;
    return withKey<std::int64_t>(key, [&] { return asInt(*value); });
}
std::optional<double> optDouble(const Json &object, std::string_view key) {
    const Json *value = member(object, key);
    if (!value) return std::nullopt;
    return withKey<double>(key, [&] { return asDouble(*value); });
}
std::optional<bool> optBool(const Json &object, std::string_view key) {
    const Json *value = member(object, key);
    if (!value) return std::nullopt;
    return withKey<bool>(key, [&] { return asBool(*value); });
}
std::optional<std::string> optString(const Json &object, std::string_view key) {
    const Json *value = member(object, key);
    if (!value) return std::nullopt;
    return withKey<std::string>(key, [&] { return asString(*value); });
}

// Wraps a payload under its case name and the fixed key _0: case "text" with "hi" gives
// {"text":{"_0":"hi"}}.
Json caseForm(std::string_view caseName, const Json &payload) {
    Json object = Json::object();
    object[std::string(caseName)] = Json{{"_0", payload}};
    return object;
}

Json caseForm(std::string_view caseName) {
    Json object = Json::object();
    object[std::string(caseName)] = Json::object();
    return object;
}

// Returns the case name with a copy of what stands under it. The wrapper stays on: for
// {"text":{"_0":"hi"}} the second part is {"_0":"hi"}.
std::pair<std::string, Json> readCase(const Json &value) {
    if (!value.is_object() || value.size() != 1)
        throw DecodeError("expected an object with exactly one case key");
    auto it = value.begin();
    return {it.key(), it.value()};
}

// Splits on lower-to-upper transitions and before the last capital of a run of capitals
// followed by lower case; the first character never starts a word. Same words, same edge
// cases (leading/trailing underscores, digits, non-ASCII letters) as the platform's encoder.
std::string toSnakeCase(std::string_view key) {
    if (key.empty()) return {};
    std::vector<KeyChar> chars = keyChars(key);
    const std::size_t count = chars.size();
    auto offset = [&](std::size_t index) { return index < count ? chars[index].begin : key.size(); };
    auto findFrom = [&](std::size_t from, bool (*test)(const KeyChar &)) {
        for (std::size_t i = from; i < count; ++i)
            if (test(chars[i])) return i;
        return count;
    };
    std::vector<std::pair<std::size_t, std::size_t>> words; // character index ranges
    std::size_t wordStart = 0;
    std::size_t searchStart = 1;
    // Each round starts from the next capital at or after searchStart. In "myURLProperty" it is U
    // at 2, which closes "my"; the next lower-case letter is r at 6, so "URL" is 2 to 5 and the
    // new word starts at P. The result is my_url_property.
    while (true) {
        std::size_t upper = findFrom(searchStart, isUpper);
        if (upper >= count) break;
        words.emplace_back(wordStart, upper);
        std::size_t lower = findFrom(upper, isLower);
        // No lower case follows, so the rest is one word: "userID" ends with "ID" and gives
        // user_id.
        if (lower >= count) {
            wordStart = upper;
            break;
        }
        if (lower == upper + 1) {
            wordStart = upper;
        } else {
            words.emplace_back(upper, lower - 1);
            wordStart = lower - 1;
        }
        searchStart = lower + 1;
    }
    words.emplace_back(wordStart, count);
    std::string result;
    bool first = true;
    for (const auto &[from, to] : words) {
        if (!first) result.push_back('_');
        first = false;
        std::size_t begin = offset(from);
        std::size_t end = offset(to);
        result += lowerCased(key.substr(begin, end > begin ? end - begin : 0));
    }
    return result;
}

// Joins the words between underscores and keeps leading and trailing underscores: "__user_name_"
// becomes "__userName_". It does not always undo toSnakeCase, as "userID" goes to "user_id" and
// comes back as "userId".
std::string fromSnakeCase(std::string_view key) {
    std::size_t first = key.find_first_not_of('_');
    if (first == std::string_view::npos) return std::string(key);
    std::size_t last = key.find_last_not_of('_');
    std::string_view core = key.substr(first, last - first + 1);
    std::vector<std::string_view> components;
    for (std::size_t pos = 0; pos <= core.size();) {
        std::size_t next = core.find('_', pos);
        if (next == std::string_view::npos) next = core.size();
        // Skips the empty piece between doubled underscores, so "a__b" gives "aB".
        if (next > pos) components.push_back(core.substr(pos, next - pos));
        pos = next + 1;
    }
    std::string joined;
    if (components.size() == 1) {
        joined = std::string(core); // one word: maybe camel case already, leave it
    } else {
        joined = lowerCased(components[0]);
        for (std::size_t i = 1; i < components.size(); ++i)
            joined += capitalized(components[i]);
    }
    return std::string(key.substr(0, first)) + joined + std::string(key.substr(last + 1));
}

Json snakeCaseKeys(const Json &value) { return renameKeys(value, toSnakeCase); }
Json camelCaseKeys(const Json &value) { return renameKeys(value, fromSnakeCase); }

std::string write(const Json &value, WriteOptions options) { return writeAny(value, options); }
std::string write(const OrderedJson &value, WriteOptions options) { return writeAny(value, options); }

// Sorted keys and fixed options make the text independent of member order: {"b":1,"a":"x/y"} is
// written as {"a":"x\/y","b":1}.
std::string compact(const Json &value) {
    return write(value, WriteOptions{.sortedKeys = true, .escapeSlashes = true, .pretty = false});
}

} // namespace brevane::json
