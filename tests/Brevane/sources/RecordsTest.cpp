/*
 * Checks the small value types that sources exchange: keys that bring the spellings of one handle
 * together, timestamps in two units, enum words and message records. Each test feeds literal input
 * through a conversion or comparison and shares no state with the others. Enum words are taken
 * through `toString` and back, so both directions must agree.
 */
#include "Brevane/sources/AliasKey.hpp"
#include "Brevane/sources/AppleDate.hpp"
#include "Brevane/sources/ContactThread.hpp"
#include "Brevane/sources/SourceBatch.hpp"
#include "Brevane/sources/SourceID.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace brevane;
using Kind = AliasKey::Kind;

TEST(AliasKey, Canonical) {
    // Text is trimmed and lowercased, then sorted into a kind. An @ makes an email; digits with
    // only spaces, brackets, dots, hyphens or a plus make a phone whose value keeps the digits
    // alone; the rest is raw. A slash, an underscore or an inner tab is enough for raw, and so is
    // a lone plus, which has no digit. `mailto:` is dropped only when an @ follows, so mailto:x
    // stays whole.
    struct Case {
        const char *handle;
        Kind kind;
        const char *value;
    } cases[] = {
        {"+1 (555) 123-4567", Kind::phone, "15551234567"},
        {"555.123.4567", Kind::phone, "5551234567"},
        {"12345", Kind::phone, "12345"},
        {" MAILTO:Ann@X.com ", Kind::email, "ann@x.com"},
        {"  Ann@Example.COM\n", Kind::email, "ann@example.com"},
        {"mailto: a@b", Kind::email, " a@b"}, // the space after the prefix stays
        {"@", Kind::email, "@"},
        {"mailto:x", Kind::raw, "mailto:x"},
        {"123ABC", Kind::raw, "123abc"},
        {"", Kind::raw, ""},
        {"   ", Kind::raw, ""},
        {"+", Kind::raw, "+"},
        {"555 123 4567 ext 2", Kind::raw, "555 123 4567 ext 2"},
        {"555/123/4567", Kind::raw, "555/123/4567"},
        {"555_1234", Kind::raw, "555_1234"},
        {"555\t1234", Kind::raw, "555\t1234"},
        {"555\r\n1234", Kind::raw, "555\r\n1234"},
        {"\v\f+44 20\r", Kind::phone, "4420"},
        {"\xD9\xA3\xD9\xA4\xD9\xA5", Kind::phone, "\xD9\xA3\xD9\xA4\xD9\xA5"}, // Arabic-Indic digits kept
        {"Family Chat", Kind::raw, "family chat"},
    };
    for (const auto &c : cases) {
        auto key = AliasKey::canonical(c.handle);
        EXPECT_EQ(key.kind, c.kind) << c.handle;
        EXPECT_EQ(key.value, c.value) << c.handle;
        // A trailing no-break space is trimmed, but only by the path for text beyond ASCII.
        EXPECT_EQ(AliasKey::canonical(std::string(c.handle) + "\u00A0"), key) << c.handle;
    }
}

TEST(AliasKey, SuffixAndStorageKey) {
    EXPECT_EQ(AliasKey::canonical("+1 (555) 123-4567").storageKey(), "phone:15551234567");
    EXPECT_EQ(AliasKey::canonical("a@b.c").storageKey(), "email:a@b.c");
    EXPECT_EQ(AliasKey::canonical("Zed").storageKey(), "raw:zed");
    EXPECT_EQ((AliasKey{Kind::phone, "15551234567"}.phoneSuffix10()), "5551234567");
    EXPECT_EQ((AliasKey{Kind::phone, "5551234567"}.phoneSuffix10()), "5551234567");
    // Nine digits are too few for a ten-digit suffix, and the other kinds give none even when
    // their value is all digits.
    EXPECT_EQ((AliasKey{Kind::phone, "555123456"}.phoneSuffix10()), std::nullopt);
    EXPECT_EQ((AliasKey{Kind::raw, "15551234567"}.phoneSuffix10()), std::nullopt);
    EXPECT_EQ((AliasKey{Kind::email, "15551234567"}.phoneSuffix10()), std::nullopt);
    for (Kind k : {Kind::phone, Kind::email, Kind::raw})
        EXPECT_EQ(aliasKindFromString(toString(k)), k);
    EXPECT_EQ(aliasKindFromString("Phone"), std::nullopt);
    // A country code keeps the keys unequal even though both share the suffix 5551234567.
    EXPECT_NE(AliasKey::canonical("5551234567"), AliasKey::canonical("+15551234567"));
}

TEST(AppleDate, RawValues) {
    // A raw value below 10'000'000'000 is read as seconds, and from there on as nanoseconds:
    // 10'000'000'000 / 1e9 gives 10 seconds, while 9'999'999'999 stays as it is.
    struct Case {
        std::int64_t raw;
        double seconds;
    } cases[] = {
        {0, 0},
        {-5, -5},
        {9'999'999'999, 9'999'999'999.0},
        {10'000'000'000, 10.0},
        {700'000'000'000'000'000, 700'000'000.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(AppleDate::date(c.raw).seconds, c.seconds) << c.raw;
    EXPECT_DOUBLE_EQ(AppleDate::epoch.unixSeconds(), 978'307'200.0);
}

TEST(SourceRecords, WordListsAndEquality) {
    for (auto id : kAllSourceIDs)
        EXPECT_EQ(sourceIDFromString(toString(id)), id);
    EXPECT_EQ(sourceIDFromString("iMessage"), std::nullopt);
    EXPECT_EQ(archiveMessageKindFromString("tombstone"), ArchiveMessageKind::tombstone);
    EXPECT_EQ(archiveMessageKindFromString("photo"), std::nullopt);
    EXPECT_EQ(conversationKindFromString("group"), ConversationKind::group);

    SourceMessage a{"m",  "c",  std::nullopt, true,        Date{1}, ArchiveMessageKind::text,
                    "hi", true, std::nullopt, std::nullopt};
    SourceMessage b = a;
    EXPECT_EQ(a, b);
    b.isRead = false;
    EXPECT_NE(a, b);
    EXPECT_NE((RawMessage{Date{1}, true, "x", true}), (RawMessage{Date{1}, true, "x", false}));

    nlohmann::json j = SourceBatch{{}, {a}, std::nullopt};
    // Absent optionals are left out of the JSON altogether, not written as null.
    EXPECT_FALSE(j.contains("watermark"));
    EXPECT_FALSE(j["messages"][0].contains("senderAlias"));
    EXPECT_EQ(j["messages"][0]["kind"], "text");
}
