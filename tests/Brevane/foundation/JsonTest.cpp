/*
 * Fixes the behaviour of the JSON helpers: strict and depth-limited parsing, typed reads, key
 * renaming and text output. Most cases are tables of input and expected result, looped over with
 * the input or expected text attached to a failure. Parsed values feed the readers and key
 * converters, and written text is in places parsed again to show that nothing was lost. Failures
 * are expected as DecodeError from the throwing calls and as an empty result from the try
 * variants.
 */
#include "Brevane/foundation/Json.hpp"

#include <gtest/gtest.h>

using namespace brevane::json;

TEST(Json, ParseWrapsMalformedInputInDecodeError) {
    for (const char *text : {"", "{", "{\"a\":}", "[1,]", "nul", "{\"a\":\"\xff\"}"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parse(text), DecodeError);
        EXPECT_THROW(parseOrdered(text), DecodeError);
        EXPECT_FALSE(tryParse(text));
    }
    EXPECT_EQ(parse("{\"a\":[1,2]}")["a"].size(), 2u);
    // The ordered parser keeps document order, so "b" comes first although "a" sorts before it.
    EXPECT_EQ(parseOrdered("{\"b\":1,\"a\":2}").begin().key(), "b");
}

TEST(Json, BoundedReadersRefuseDeepNesting) {
    // With the object opener the innermost key has no value, so that text is malformed as well as
    // deep; the direct nestsDeeperThan check is what proves its depth was measured.
    const auto nested = [](std::size_t depth, const char *open, const char *close) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i)
            text += open;
        for (std::size_t i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    const struct {
        std::string text;
        bool tooDeep; // at the default limit of 128
    } cases[] = {
        {nested(128, "[", "]"), false},
        {nested(129, "[", "]"), true},
        {nested(129, "{\"a\":", "}"), true},
        {nested(60000, "[", "]"), true},
        {"[\"" + std::string(500, '[') + "\"]", false},     // brackets inside a string
        {"[\"\\\"" + std::string(500, '{') + "\"]", false}, // after an escaped quote
        {std::string(500, ']') + "[1]", false},             // stray closers never go below 0
        {std::string(200, '['), true},                      // not JSON, still measured
    };
    for (const auto &c : cases) {
        // Trimmed because the deepest case is 120000 characters long.
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(nestsDeeperThan(c.text), c.tooDeep);
        // The remaining cases are not parsed here, since the one with stray closers is within the
        // limit yet is not valid JSON.
        if (c.tooDeep) {
            EXPECT_FALSE(tryParseBounded(c.text));
            EXPECT_THROW(parseBounded(c.text), DecodeError);
        }
    }
    EXPECT_EQ(parseBounded(nested(128, "[", "]")), parse(nested(128, "[", "]")));
    EXPECT_TRUE(tryParseBounded("[\"" + std::string(500, '[') + "\"]"));
    EXPECT_FALSE(tryParseBounded("{")); // still strict JSON
    EXPECT_THROW(parseBounded("{"), DecodeError);
    // The limit is inclusive: two levels exceed 1 but not 2.
    EXPECT_TRUE(nestsDeeperThan("[[1]]", 1));
    EXPECT_FALSE(nestsDeeperThan("[[1]]", 2));
}

TEST(Json, StrictReadsByKind) {
    const Json object = parse(R"({"int":3,"neg":-4,"big":18446744073709551615,"max":9223372036854775807,
        "float":1.5,"floatWhole":1.0,"bool":true,"str":"x","null":null,"obj":{},"arr":[]})");
    // Integers: only JSON integers that fit int64.
    EXPECT_EQ(getInt(object, "int"), 3);
    EXPECT_EQ(getInt(object, "neg"), -4);
    EXPECT_EQ(getInt(object, "max"), INT64_MAX);
    // "big" is 2^64-1, beyond int64, and "floatWhole" is refused for being written as 1.0 even
    // though its value is whole.
    for (const char *key : {"big", "float", "floatWhole", "bool", "str", "null", "missing", "obj"})
        EXPECT_THROW(getInt(object, key), DecodeError) << key;
    // Doubles: integers and floats.
    EXPECT_EQ(getDouble(object, "int"), 3.0);
    EXPECT_EQ(getDouble(object, "float"), 1.5);
    // 2^64-1 has no exact double; both sides round to 2^64, so getDouble accepts large integers at
    // the cost of precision.
    EXPECT_EQ(getDouble(object, "big"), 18446744073709551615.0);
    for (const char *key : {"bool", "str", "null", "missing"})
        EXPECT_THROW(getDouble(object, key), DecodeError) << key;
    // Bools: only true/false, never a number.
    EXPECT_TRUE(getBool(object, "bool"));
    for (const char *key : {"int", "str", "null"})
        EXPECT_THROW(getBool(object, key), DecodeError) << key;
    EXPECT_EQ(getString(object, "str"), "x");
    EXPECT_THROW(getString(object, "int"), DecodeError);
    EXPECT_TRUE(getObject(object, "obj").is_object());
    EXPECT_THROW(getObject(object, "arr"), DecodeError);
    EXPECT_TRUE(getArray(object, "arr").is_array());
    EXPECT_THROW(getArray(object, "obj"), DecodeError);
    // Not an object at all.
    EXPECT_THROW(getInt(Json::array(), "a"), DecodeError);
}

TEST(Json, OptionalsTreatNullAsAbsentButRejectWrongKinds) {
    const Json object = parse(R"({"n":null,"i":2,"s":"t","b":false,"d":0.25})");
    EXPECT_EQ(optInt(object, "n"), std::nullopt);
    EXPECT_EQ(optInt(object, "missing"), std::nullopt);
    EXPECT_EQ(optInt(object, "i"), 2);
    EXPECT_EQ(optString(object, "s"), "t");
    // A stored false is a present value and must not be confused with an empty optional.
    EXPECT_EQ(optBool(object, "b"), false);
    EXPECT_EQ(optDouble(object, "d"), 0.25);
    EXPECT_EQ(optDouble(object, "i"), 2.0);
    EXPECT_THROW(optInt(object, "s"), DecodeError);
    EXPECT_THROW(optInt(object, "d"), DecodeError);
    EXPECT_THROW(optBool(object, "i"), DecodeError);
    EXPECT_THROW(optString(object, "i"), DecodeError);
    // The throw itself is already demanded above; this checks that the message names the offending
    // key in quotes.
    try {
        optInt(object, "s");
    } catch (const DecodeError &error) {
        EXPECT_NE(std::string(error.what()).find("\"s\""), std::string::npos) << error.what();
    }

    Json out = Json::object();
    // An empty optional adds no key at all, rather than writing null.
    putOptional(out, "a", std::optional<int>());
    putOptional(out, "b", std::optional<std::string>("x"));
    EXPECT_EQ(compact(out), R"({"b":"x"})");
}

TEST(Json, CaseFormRoundTrip) {
    // A case is an object with one key, its name; the payload sits under "_0", and a case without
    // a payload holds an empty object.
    EXPECT_EQ(compact(caseForm("text", "hi")), R"({"text":{"_0":"hi"}})");
    EXPECT_EQ(compact(caseForm("none")), R"({"none":{}})");
    auto [name, payload] = readCase(caseForm("count", 3));
    EXPECT_EQ(name, "count");
    // readCase returns the inner object with its "_0" wrapper still in place, so the caller has to
    // unwrap it.
    EXPECT_EQ(payload, (Json{{"_0", 3}}));
    // Exactly one key is required: none, two, or a value that is not an object are all refused.
    EXPECT_THROW(readCase(parse("{}")), DecodeError);
    EXPECT_THROW(readCase(parse(R"({"a":{},"b":{}})")), DecodeError);
    EXPECT_THROW(readCase(parse("[1]")), DecodeError);
}

TEST(Json, SnakeCaseConversionMatchesPlatform) {
    struct Case {
        const char *camel;
        const char *snake;
    };
    // In a run of capitals followed by a lower-case letter, the last capital starts the next word:
    // "XMLProperty" gives "xml_property", and "IDs" gives "i_ds". A run that ends the name stays
    // whole, as in "my_url". Digits stay with the word before them, and outer underscores are
    // kept.
    const Case cases[] = {
        {"personIDs", "person_i_ds"},
        {"evidenceID", "evidence_id"},
        {"myURL", "my_url"},
        {"simpleOneTwo", "simple_one_two"},
        {"thisIsAnXMLProperty", "this_is_an_xml_property"},
        {"singleCharacterAtEndX", "single_character_at_end_x"},
        {"single", "single"},
        {"", ""},
        {"a", "a"},
        {"aA", "a_a"},
        {"version4Thing", "version4_thing"},
        {"partCAPS", "part_caps"},
        {"partCAPSLowerAGAIN", "part_caps_lower_again"},
        {"already_snake_case", "already_snake_case"},
        {"dataPoint22Word", "data_point22_word"},
        {"_oneTwoThree", "_one_two_three"},
        {"oneTwoThree__", "one_two_three__"},
        {"__oneTwoThree__", "__one_two_three__"},
        {"asdf\xC4\x86qer", "asdf_\xC4\x87qer"}, // "asdfĆqer" -> "asdf_ćqer"
        {"\xF0\x9F\x90\xA7\xF0\x9F\x90\x9F", "\xF0\x9F\x90\xA7\xF0\x9F\x90\x9F"},
        // The first character never starts a word, so a leading acronym splits after it.
        {"URLString", "u_rl_string"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(toSnakeCase(c.camel), c.snake) << c.camel;
}

TEST(Json, FromSnakeCaseMatchesPlatform) {
    struct Case {
        const char *snake;
        const char *camel;
    };
    // The first word is lower-cased and later words are capitalised, so "evidence_id" gives
    // "evidenceId" and the acronym from "evidenceID" does not survive a round trip. Doubled inner
    // underscores collapse, while leading and trailing ones stay.
    const Case cases[] = {
        {"person_i_ds", "personIDs"},
        {"evidence_id", "evidenceId"},
        {"simple_one_two", "simpleOneTwo"},
        {"single", "single"},
        {"alreadyCamel", "alreadyCamel"}, // one word is left as it is
        {"ONE_TWO", "oneTwo"},
        {"one__two", "oneTwo"},
        {"_one_two_", "_oneTwo_"},
        {"__one", "__one"},
        {"___", "___"},
        {"", ""},
        {"data_point22", "dataPoint22"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fromSnakeCase(c.snake), c.camel) << c.snake;
    // Renaming reaches through arrays into nested objects.
    EXPECT_EQ(snakeCaseKeys(parse(R"({"outerKey":[{"innerKey":1}]})")),
              parse(R"({"outer_key":[{"inner_key":1}]})"));
    // Only keys change; the string "value_x" keeps its underscore.
    EXPECT_EQ(camelCaseKeys(parse(R"({"outer_key":{"inner_key":"value_x"}})")),
              parse(R"({"outerKey":{"innerKey":"value_x"}})"));
}

TEST(Json, WriteCompactEscapesLikePlatform) {
    struct Case {
        Json value;
        WriteOptions options;
        const char *expected;
    };
    // Whole doubles lose their fraction, so 2.0 is written as 2, and -0.0 keeps its sign. Plain
    // digits run up to 2^53 (9007199254740992); the next double, two higher, switches to an
    // exponent. At the small end 0.0001 is plain and 0.00001 is not. The integer kinds are written
    // in full at any size, and NaN becomes null. The invalid UTF-8 literal is split because "b" is
    // a hex digit and would otherwise be read as part of the \xff escape.
    const Case cases[] = {
        {"a/b", {}, R"("a\/b")"},
        {"a/b", {.escapeSlashes = false}, R"("a/b")"},
        {"q\"\\\b\f\n\r\t", {}, R"("q\"\\\b\f\n\r\t")"},
        {std::string("\x01\x1f\x7f", 3), {}, "\"\\u0001\\u001f\x7f\""},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", {}, "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
        // Invalid UTF-8 is replaced, never thrown.
        {std::string("a\xff"
                     "b\xC3",
                     4),
         {},
         "\"a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\""},
        {2.0, {}, "2"},
        {-3.0, {}, "-3"},
        {0.1, {}, "0.1"},
        {1.5e300, {}, "1.5e+300"},
        {-2.5, {}, "-2.5"},
        {123456.789, {}, "123456.789"},
        {0.0001, {}, "0.0001"},
        {0.00001, {}, "1e-05"},
        {-0.0, {}, "-0"},
        {9007199254740992.0, {}, "9007199254740992"},
        {9007199254740994.0, {}, "9.007199254740994e+15"},
        {1e16, {}, "1e+16"},
        {4503599627370495.5, {}, "4503599627370495.5"},
        {std::numeric_limits<double>::quiet_NaN(), {}, "null"},
        {INT64_MIN, {}, "-9223372036854775808"},
        {UINT64_MAX, {}, "18446744073709551615"},
        {true, {}, "true"},
        {nullptr, {}, "null"},
        {Json::object(), {.pretty = true}, "{}"},
        {Json::array(), {.pretty = true}, "[]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(write(c.value, c.options), c.expected) << c.expected;
}

TEST(Json, WrittenDoublesReadBackExactly) {
    // Compared for exact equality, not within a tolerance: the digits written must be enough to
    // identify the same double, in plain and exponent form alike.
    for (double value : {0.1, 1.0 / 3, 2.5e-300, 6.02214076e23, -1e-4, 9007199254740992.0 * 4, 1e21})
        EXPECT_EQ(parse(write(Json(value))).get<double>(), value) << value;
}

TEST(Json, WritePrettyUsesPlatformLayout) {
    Json value = parse(R"({"b":[1,{"c":"x/y"},[]],"a":{},"d":{"e":null}})");
    // The keys come out as a, b, d although the input starts with b, because Json, unlike
    // OrderedJson, does not keep document order. Empty containers stay on one line even when
    // nested, and slashes are still escaped.
    EXPECT_EQ(write(value, {.pretty = true}), R"({
  "a" : {},
  "b" : [
    1,
    {
      "c" : "x\/y"
    },
    []
  ],
  "d" : {
    "e" : null
  }
})");
}

TEST(Json, SortedKeysForOrderedJson) {
    OrderedJson value = OrderedJson::parse(R"({"b":1,"a":{"z":1,"B":2,"_":3},"A":0})");
    EXPECT_EQ(write(value), R"({"b":1,"a":{"z":1,"B":2,"_":3},"A":0})");
    // Sorting applies at each level and goes by byte value, not alphabetically: "B" (66) comes
    // before "_" (95), which comes before "z" (122).
    EXPECT_EQ(write(value, {.sortedKeys = true}), R"({"A":0,"a":{"B":2,"_":3,"z":1},"b":1})");
}
