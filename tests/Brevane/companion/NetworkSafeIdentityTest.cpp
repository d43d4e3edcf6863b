/*
 * Checks the label given to a contact when a name may really be a phone number, an address or the
 * handle itself. The first test runs a table through label; the second calls the predicates
 * directly with Unicode digits, dashes, prefixes and blank input.
 */
#include <gtest/gtest.h>

#include "Brevane/companion/NetworkSafeIdentity.hpp"

using namespace brevane::NetworkSafeIdentity;

TEST(NetworkSafeIdentity, Label) {
    struct Case {
        const char *what;
        std::string handle;
        std::optional<std::string> resolved, fallback;
        std::optional<std::int64_t> ordinal;
        std::string label;
    };
    // The rows follow label's order of choice: resolved name, fallback, "Person n" for an ordinal
    // of 1 or more, then "Someone". "Dana5551a234b567" is refused because its digits read
    // 5551234567, the same as the handle's; "a1b2c3d4e5" holds 12345 likewise, yet passes, since
    // so short a handle is compared only as text.
    const Case cases[] = {
        {"safe resolved name, trimmed", "+15551234567", "  Dana  ", "Ignored", 1, "Dana"},
        {"resolved equals the handle", "Dana@X.com", "dana@x.com", "Dana", 1, "Dana"},
        {"at sign", "+15551234567", "dana@work", std::nullopt, 2, "Person 2"},
        {"tel: in capitals", "+15551234567", "TEL:5551234", "iMessage:me", 3, "Person 3"},
        {"digits and phone punctuation", "h", "+1 (555) 12", std::nullopt, 4, "Person 4"},
        {"four digits pass", "h", "1234", std::nullopt, 4, "1234"},
        {"four digits holding the handle", "1234", "1234", std::nullopt, 4, "Person 4"},
        {"letters and a phone run", "h", "Call 555 123 4567", "Bo", 1, "Bo"},
        {"letters and six digits", "h", "Room 123456", std::nullopt, 1, "Room 123456"},
        {"scattered handle digits", "(555) 123-4567", "Dana5551a234b567", std::nullopt, 1, "Person 1"},
        {"11-digit handle with leading 1", "+15551234567", "Dana 555a123b4567", std::nullopt, std::nullopt,
         "Someone"},
        {"short handle matched only as text", "12345", "a1b2c3d4e5", std::nullopt, 1, "a1b2c3d4e5"},
        {"short handle as text", "AB12", "my ab12 friend", std::nullopt, 1, "Person 1"},
        {"empty names", "h", "  ", std::nullopt, 0, "Someone"},
        {"negative ordinal", "h", std::nullopt, std::nullopt, -1, "Someone"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(label(c.handle, c.resolved, c.fallback, c.ordinal), c.label) << c.what;
}

TEST(NetworkSafeIdentity, ContactHandleTests) {
    EXPECT_TRUE(containsLikelyContactHandle(
        "call \u0665\u0665\u0665\u0661\u0662\u0663\u0664"));            // Arabic-Indic digits
    EXPECT_TRUE(containsLikelyContactHandle("555\u202F123\u20134567")); // narrow no-break space, en dash
    EXPECT_TRUE(containsLikelyContactHandle("\u2212555.123.45.67"));
    // The x splits the number into runs of six and four digits, both too short to count.
    EXPECT_FALSE(containsLikelyContactHandle("555 123x4567"));
    EXPECT_TRUE(looksLikeRawHandle("", std::nullopt));
    EXPECT_TRUE(looksLikeRawHandle("sms:Dana", std::nullopt));
    EXPECT_FALSE(looksLikeRawHandle("555\u2013123", std::nullopt)); // an en dash is not phone punctuation
    // Blank variants must be skipped: an empty string is found in any text.
    EXPECT_FALSE(containsRawHandleVariant("anything", {"", "  "}));
}
