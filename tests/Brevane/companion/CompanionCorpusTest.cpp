/*
 * Probes the limits and the JSON form of the message corpus, which is a reference with counts and
 * dates plus numbered chunks of messages. Most tests start from a valid record made by a helper,
 * change one aspect and compare isValid with the expected verdict on both sides of a limit. The
 * JSON tests then check round trips, absent optionals and rejected types. Validity and decoding
 * are separate steps: a record can decode well and still be invalid.
 */
#include "Brevane/companion/CompanionMessageCorpusChunk.hpp"

#include <gtest/gtest.h>

using namespace brevane;

namespace {

// In upper case because that is the form decoding produces; a lower-case constant would fail the
// comparison below.
const std::string kRevision = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// Valid for counts within the limits: version 1, with the earliest message at 10 and the latest at
// 20.
CompanionCorpusReference reference(std::int64_t chunks, std::int64_t messages) {
    return {1, kRevision, Date{100}, chunks, messages, Date{10}, Date{20}, false};
}

// A received message in a person conversation. It names no sender, since the conversation already
// tells who wrote it.
CompanionCorpusMessage personMessage(std::string text = "hello") {
    return {"p1_sam", CompanionConversationKind::person, std::nullopt, Date{5}, false, std::move(text)};
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

TEST(CompanionCorpusReference, CountsAndDatesDecideValidity) {
    struct Case {
        const char *what;
        CompanionCorpusReference ref;
        bool valid;
    };
    auto without = [](bool earliest) {
        // Starts valid, so the missing date alone decides the verdict; the flag picks which of the
        // two is cleared.
        CompanionCorpusReference r = reference(1, 1);
        (earliest ? r.earliestMessageAt : r.latestMessageAt).reset();
        return r;
    };
    auto dated = [](double earliest, double latest) {
        CompanionCorpusReference r = reference(1, 1);
        r.earliestMessageAt = Date{earliest};
        r.latestMessageAt = Date{latest};
        return r;
    };
    CompanionCorpusReference version2 = reference(1, 1);
    version2.schemaVersion = 2;
    // Chunks run from 1 to 128 and messages from 1 to 75,000, ends included. The two counts aren't
    // checked against each other: one chunk with 75,000 messages passes here, although a chunk
    // takes at most 4,000 and that many would need 19.
    const Case cases[] = {
        {"largest counts", reference(128, 75000), true},
        {"one chunk, most messages", reference(1, 75000), true},
        {"129 chunks", reference(129, 1), false},
        {"75,001 messages", reference(1, 75001), false},
        {"no chunks", reference(0, 1), false},
        {"no messages", reference(1, 0), false},
        {"no earliest date", without(true), false},
        {"no latest date", without(false), false},
        {"equal dates", dated(10, 10), true},
        {"dates reversed", dated(11, 10), false},
        {"version 2", version2, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.ref.isValid(), c.valid) << c.what;
}

TEST(CompanionCorpusReference, SameContentIgnoresDatesAndTruncation) {
    const CompanionCorpusReference a = reference(3, 300);
    // Changes the generation date, the truncation flag and the earliest date, none of which count
    // as content. A message count of 301 instead of 300 does.
    CompanionCorpusReference b = a;
    b.generatedAt = Date{999};
    b.isTruncated = true;
    b.earliestMessageAt.reset();
    EXPECT_TRUE(a.hasSameContent(b));
    // Plain equality still sees the changed fields, so the two comparisons can't replace each
    // other.
    EXPECT_NE(a, b);
    b.messageCount = 301;
    EXPECT_FALSE(a.hasSameContent(b));
}

TEST(CompanionCorpusMessage, Validity) {
    struct Case {
        const char *what;
        CompanionCorpusMessage message;
        bool valid;
    };
    // Applies the change to a fresh valid message, so a false verdict can come only from that
    // change.
    auto with = [](auto change) {
        CompanionCorpusMessage m = personMessage();
        change(m);
        return m;
    };
    // Text is limited in bytes: 4,001 emoji of four bytes make 16,004, which is too many. Ids are
    // limited in characters as a reader sees them: "e" with a combining accent takes three bytes
    // but counts once, so 125 of them plus the three of "p1_" make exactly 128, and 126 make 129.
    const Case cases[] = {
        {"received person message, sender implied", personMessage(), true},
        {"16,000 ASCII bytes", personMessage(std::string(16000, 'a')), true},
        {"4,001 four-byte emoji", personMessage(repeat("😀", 4001)), false},
        {"empty text", personMessage(""), false},
        {"p1_ + 125 characters", with([](auto &m) { m.conversationID = "p1_" + std::string(125, 'x'); }),
         true},
        {"p1_ + 125 accented characters",
         with([](auto &m) { m.conversationID = "p1_" + repeat("e\u0301", 125); }), true},
        {"p1_ + 126 characters", with([](auto &m) { m.conversationID = "p1_" + std::string(126, 'x'); }),
         false},
        {"capital prefix", with([](auto &m) { m.conversationID = "P1_sam"; }), false},
        {"group kind with a person id",
         with([](auto &m) { m.conversationKind = CompanionConversationKind::group; }), false},
        {"received group message without sender", with([](auto &m) {
             // Kind and id prefix have to change together, or the message would already fail for
             // the mismatch and the missing sender would go untested.
             m.conversationKind = CompanionConversationKind::group;
             m.conversationID = "g1_team";
         }),
         false},
        {"received group message with sender", with([](auto &m) {
             m.conversationKind = CompanionConversationKind::group;
             m.conversationID = "g1_team";
             m.senderPersonID = "p1_ann";
         }),
         true},
        {"sent message naming a sender", with([](auto &m) {
             // A message sent by the user must leave the sender empty, even if the id itself is
             // well formed.
             m.isFromMe = true;
             m.senderPersonID = "p1_ann";
         }),
         false},
        {"empty sender", with([](auto &m) { m.senderPersonID = ""; }), false},
        {"sender without prefix", with([](auto &m) { m.senderPersonID = "ann"; }), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.message.isValid(), c.valid) << c.what;
}

TEST(CompanionMessageCorpusChunk, Validity) {
    // Index 0 of 2. Indexes are zero-based, so 1 is the last valid one here and 2 is out of range.
    const CompanionMessageCorpusChunk good{1, kRevision, 0, 2, {personMessage()}};
    struct Case {
        const char *what;
        CompanionMessageCorpusChunk chunk;
        bool valid;
    };
    auto with = [&](auto change) {
        CompanionMessageCorpusChunk c = good;
        change(c);
        return c;
    };
    // A chunk holds 1 to 4,000 messages and checks each of them, so one message with empty text
    // makes the whole chunk invalid. The limit of 128 chunks and the version rule match those of
    // the reference.
    const Case cases[] = {
        {"first of two", good, true},
        {"last of two", with([](auto &c) { c.chunkIndex = 1; }), true},
        {"index equal to count", with([](auto &c) { c.chunkIndex = 2; }), false},
        {"negative index", with([](auto &c) { c.chunkIndex = -1; }), false},
        {"no messages", with([](auto &c) { c.messages.clear(); }), false},
        {"4,000 messages", with([](auto &c) { c.messages.assign(4000, personMessage()); }), true},
        {"4,001 messages", with([](auto &c) { c.messages.assign(4001, personMessage()); }), false},
        {"one invalid message", with([](auto &c) { c.messages.push_back(personMessage("")); }), false},
        {"129 chunks", with([](auto &c) { c.chunkCount = 129; }), false},
        {"version 0", with([](auto &c) { c.schemaVersion = 0; }), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.chunk.isValid(), c.valid) << c.what;
}

TEST(CompanionCorpusJson, RoundTripsAndLeavesAbsentOptionalsOut) {
    CompanionCorpusReference ref = reference(2, 40);
    // Without this date the reference is no longer valid, yet it must still encode and decode: the
    // JSON code doesn't call for validity.
    ref.latestMessageAt.reset();
    const json::Json encoded = ref.toJson();
    // An absent optional leaves its key out instead of writing null.
    EXPECT_FALSE(encoded.contains("latestMessageAt"));
    EXPECT_EQ(CompanionCorpusReference::fromJson(encoded), ref);
    // Writer and reader are given the same codec; the calls above use the default date form on
    // both sides.
    const auto iso = DateCodec::iso8601();
    EXPECT_EQ(CompanionCorpusReference::fromJson(ref.toJson(iso), iso), ref);

    const CompanionMessageCorpusChunk chunk{1, kRevision, 0, 1, {personMessage()}};
    const json::Json encodedChunk = chunk.toJson();
    EXPECT_FALSE(encodedChunk["messages"][0].contains("senderPersonID"));
    EXPECT_EQ(CompanionMessageCorpusChunk::fromJson(encodedChunk), chunk);

    const CompanionRelayAccess access{"https://relay.example", "token", Date{7}};
    EXPECT_EQ(CompanionRelayAccess::fromJson(access.toJson()), access);
}

TEST(CompanionCorpusJson, ReadsUUIDsInEitherCaseAndRejectsBadRecords) {
    json::Json encoded = reference(1, 1).toJson();
    encoded["revision"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    EXPECT_EQ(CompanionCorpusReference::fromJson(encoded).revision, kRevision);

    json::Json message = personMessage().toJson();
    message["senderPersonID"] = nullptr; // null reads as absent
    EXPECT_EQ(CompanionCorpusMessage::fromJson(message), personMessage());

    // Asserts nothing itself. It takes the value by copy and returns the changed copy, so the
    // original serves the next case unspoiled.
    const auto fails = [](json::Json value, auto change) {
        change(value);
        return value;
    };
    EXPECT_THROW(
        CompanionCorpusMessage::fromJson(fails(message, [](auto &v) { v["conversationKind"] = "Person"; })),
        json::DecodeError);
    EXPECT_THROW(CompanionCorpusMessage::fromJson(fails(message, [](auto &v) { v.erase("text"); })),
                 json::DecodeError);
    // Types are strict: 0 doesn't pass for false.
    EXPECT_THROW(CompanionCorpusMessage::fromJson(fails(message, [](auto &v) { v["isFromMe"] = 0; })),
                 json::DecodeError);
    EXPECT_THROW(
        CompanionCorpusReference::fromJson(fails(encoded, [](auto &v) { v["revision"] = "not-a-uuid"; })),
        json::DecodeError);
    // A fraction is refused, not rounded to a whole count.
    EXPECT_THROW(CompanionCorpusReference::fromJson(fails(encoded, [](auto &v) { v["chunkCount"] = 1.5; })),
                 json::DecodeError);
}
