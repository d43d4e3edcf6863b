/*
 * Checks how a handle becomes a normalized identifier, how an exclusion stores identifiers, and
 * how a policy uses them to block conversations. A policy is built from exclusions and contact
 * cards, and a card that alone matches an exclusion adds its other handles to what is blocked.
 * Labels come from the exclusions and not from such cards. The fingerprint covers the exclusion
 * ids and the blocked identifiers, so the tests that compare it pass fixed ids.
 */
#include "Brevane/companion/ConversationExclusionPolicy.hpp"

#include <gtest/gtest.h>

#include "Brevane/foundation/Hash.hpp"

using namespace brevane;
using json::Json;

namespace {

const std::string kExclusionID = "0B5E4F6A-1C2D-4E3F-8A9B-0C1D2E3F4A5B";

// The default id is made anew on each call, because default arguments are evaluated per call. A
// test that depends on the id has to pass one.
ConversationExclusion exclusion(const std::string &anchor, std::optional<std::string> label = std::nullopt,
                                std::vector<std::string> handles = {}, std::string id = makeUUID()) {
    return {std::move(id), anchor, handles, std::move(label), Date{0}};
}

ContactThread thread(const std::string &handle) { return {handle, std::nullopt, std::nullopt, {}}; }

// A sender may be empty, which stands for a message without a sender handle. Participants and
// senders are separate inputs because either can cause a group to be blocked.
GroupThread excludedGroup(std::vector<std::string> participants,
                          std::vector<std::optional<std::string>> senders) {
    GroupThread out;
    out.guid = "chat1";
    out.participants = std::move(participants);
    for (auto &sender : senders)
        out.messages.push_back({Date{0}, std::move(sender), "hi"});
    return out;
}

} // namespace

TEST(ConversationExclusion, NormalizesHandles) {
    // A number with ten or more digits keeps the last ten, so 15551234567 becomes 5551234567. An @
    // makes an email before digits are considered, and other text is trimmed and lower-cased under
    // raw. The last case has seven non-ASCII digits of two bytes each: digits are counted as
    // characters and kept as written.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"+1 (555) 123-4567", "phone:5551234567"},
        {"+1 555 123 4567", "phone:5551234567"},
        {"(555) 123-4567", "phone:5551234567"},
        {"5551234567", "phone:5551234567"},
        {"555-1234", "phone:5551234"},
        {"123-4567", "phone:1234567"},
        {"12-345-678-9", "phone:3456789"}, // 9 digits keep the last 7
        {"chat45", "raw:chat45"},
        {"  Short-Code 22 ", "raw:short-code 22"},
        {" MAILTO:Dana@X.COM ", "email:dana@x.com"},
        {"5551234567@carrier.example", "email:5551234567@carrier.example"},
        {"\u0665\u0665\u0665\u0661\u0662\u0663\u0664", "phone:\u0665\u0665\u0665\u0661\u0662\u0663\u0664"},
    };
    for (const auto &[handle, expected] : cases)
        EXPECT_EQ(ConversationExclusionPolicy::normalize(handle), expected) << handle;
}

TEST(ConversationExclusion, ConstructorNormalizesHandlesAndLabel) {
    // Four handles go in and three come out, sorted and without the repeated raw:zed. The label is
    // trimmed before it is cut to 120 characters, so the leading spaces do not use up any of them.
    const ConversationExclusion built = exclusion("+1 (555) 123-4567", "  " + std::string(130, 'x') + " ",
                                                  {"raw:zed", "phone:5551234567", "email:a@b.c", "raw:zed"});
    EXPECT_EQ(built.normalizedHandles,
              (std::vector<std::string>{"email:a@b.c", "phone:5551234567", "raw:zed"}));
    EXPECT_EQ(built.displayLabel, std::string(120, 'x'));
    // A label of nothing but white space counts as no label.
    EXPECT_EQ(exclusion("chat45", " \n ").displayLabel, std::nullopt);
    // The anchor keeps the text it was given; only its identifier is normalized. That identifier
    // joins the list, which is why the check below counts raw:x plus one form of the accented
    // word.
    EXPECT_EQ(exclusion("chat45").anchorHandle, "chat45");
    // NFC forms: a decomposed and a composed e-acute are one identifier.
    EXPECT_EQ(exclusion("x", std::nullopt, {"raw:caf\u00e9", "raw:cafe\u0301"}).normalizedHandles.size(), 2U);
}

// Reading an exclusion does not repeat the constructor's work: the order b, a and the spaces
// around the anchor survive, and the anchor's identifier is not added to the list.
TEST(ConversationExclusion, DecodesAsWritten) {
    const Json written =
        Json::parse(R"({"id":"0b5e4f6a-1c2d-4e3f-8a9b-0c1d2e3f4a5b","anchorHandle":" Ann@X.com ",
        "normalizedHandles":["raw:b","raw:a"],"createdAt":12})");
    const ConversationExclusion decoded = ConversationExclusion::fromJson(written);
    EXPECT_EQ(decoded.normalizedHandles, (std::vector<std::string>{"raw:b", "raw:a"}));
    EXPECT_EQ(decoded.anchorHandle, " Ann@X.com ");
    EXPECT_FALSE(decoded.toJson().contains("displayLabel"));
    EXPECT_EQ(ConversationExclusion::fromJson(decoded.toJson()), decoded);
    // Building a policy still blocks the anchor the handles lack.
    EXPECT_TRUE(ConversationExclusionPolicy({decoded}, {}).excludes("ann@x.com"));
}

TEST(ConversationExclusionPolicy, EmptyPolicyBlocksNothing) {
    const ConversationExclusionPolicy policy({}, {});
    const std::vector<ContactThread> threads{thread("a"), thread("+1 555 123 4567")};
    EXPECT_EQ(policy.filter(threads).size(), threads.size());
    EXPECT_FALSE(policy.excludes("a"));
    // With no ids and no identifiers only the separator is left to hash. The fixed digest catches
    // a change in the hash function that the comparison with sha256Hex would miss.
    EXPECT_EQ(policy.fingerprint(), "cbe5cfdf7c2118a9c3d78ef1d684f3afa089201352886449a06a6511cfef74a7");
    EXPECT_EQ(policy.fingerprint(), sha256Hex("|"));
}

// Two numbers are compared by ten digits when both have ten, and otherwise by the last seven. So
// 0100111 matches the end of 5550100111, while 5560100111 has ten digits of its own and differs in
// the area code.
TEST(ConversationExclusionPolicy, OtherFormsOfAnExcludedNumberAreBlocked) {
    const ConversationExclusionPolicy policy({exclusion("+1 (555) 010-0111")}, {});
    const std::vector<std::pair<std::string, bool>> cases{
        {"+1 (555) 010-0111", true},  {"5550100111", true},
        {"010-0111", true},           {"0100111", true},
        {"010-0112", false},          {"+1 (555) 010-0112", false},
        {"+1 (556) 010-0111", false}, // both have 10 digits: the last 10 decide
    };
    // Each handle takes four routes: directly, as a group participant, as a message sender and
    // through the thread filter. The sender route lists an unrelated participant and puts a
    // message without a sender first, so neither may decide the result.
    for (const auto &[handle, blocked] : cases) {
        EXPECT_EQ(policy.excludes(handle), blocked) << handle;
        EXPECT_EQ(policy.excludes(excludedGroup({handle}, {})), blocked) << "participant " << handle;
        EXPECT_EQ(policy.excludes(excludedGroup({"someone@x.com"}, {std::nullopt, handle})), blocked)
            << "sender " << handle;
        EXPECT_EQ(policy.filter({thread(handle)}).empty(), blocked) << "thread " << handle;
    }
}

// The shorter form also works from the excluded side: 1234567 is the end of 5551234567, so the
// longer number is blocked.
TEST(ConversationExclusionPolicy, AShortExcludedNumberBlocksLongerForms) {
    const ConversationExclusionPolicy policy({exclusion("123-4567")}, {});
    EXPECT_TRUE(policy.excludes("+1 (555) 123-4567"));
    EXPECT_FALSE(policy.excludes("+1 (555) 123-4568"));
}

TEST(ConversationExclusionPolicy, WidensToTheOneMatchingCard) {
    const ContactCard dana{"Dana", {"+1 555 010 0111", "555 010 0222"}, {"Dana@X.com"}};
    const ContactCard other{"Dee", {"(555) 010-0111"}, {"dee@x.com"}};
    // The address is on one card, so both of that card's numbers become blocked.
    const ConversationExclusionPolicy one({exclusion("dana@x.com")}, {dana});
    EXPECT_TRUE(one.excludes("5550100222"));
    EXPECT_TRUE(one.excludes("+15550100111"));

    // The number is on two cards, so neither is used for widening. The number itself stays
    // blocked, but no other handle from either card does.
    const ConversationExclusionPolicy two({exclusion("+1 555 010 0111")}, {dana, other});
    EXPECT_TRUE(two.excludes("+1 555 010 0111"));
    EXPECT_FALSE(two.excludes("5550100222"));
    EXPECT_FALSE(two.excludes("dee@x.com"));
    EXPECT_FALSE(two.excludes("dana@x.com"));

    // A card that writes the number without its area code is the same person's card.
    const ConversationExclusionPolicy local({exclusion("+1 (555) 010-0111")},
                                            {ContactCard{"Dana", {"010-0111"}, {"dana@x.com"}}});
    EXPECT_TRUE(local.excludes("dana@x.com"));
}

// The card holds just the seven-digit form, so it is found by comparing endings and not by equal
// identifiers. Both forms of the number are then stored, beside the email.
TEST(ConversationExclusionPolicy, MakeExclusionWidensThroughTheHandleMatch) {
    const ContactCard dana{"Dana", {"010-0111"}, {"dana@x.com"}};
    const ConversationExclusion made =
        ConversationExclusionPolicy::makeExclusion("+1 (555) 010-0111", " Dana ", {dana}, Date{9});
    EXPECT_EQ(made.normalizedHandles,
              (std::vector<std::string>{"email:dana@x.com", "phone:0100111", "phone:5550100111"}));
    EXPECT_EQ(made.displayLabel, "Dana");
    EXPECT_EQ(made.createdAt, Date{9});
    EXPECT_TRUE(isUUID(made.id));
    // A second card that matches the same number makes the choice ambiguous, and only the anchor's
    // identifier is stored.
    const ContactCard twin{"Dana Work", {"555 010 0111"}, {}};
    EXPECT_EQ(
        ConversationExclusionPolicy::makeExclusion("+1 (555) 010-0111", std::nullopt, {dana, twin}, Date{9})
            .normalizedHandles,
        (std::vector<std::string>{"phone:5550100111"}));
}

TEST(ConversationExclusionPolicy, LabelsFollowTheExclusionsInOrder) {
    // Decoding is used here because the constructor would add the anchor's identifier to the empty
    // list. The label can then be found through the exact anchor text alone, and chat-45 finds
    // nothing.
    const ConversationExclusion decoded =
        ConversationExclusion::fromJson(Json{{"id", kExclusionID},
                                             {"anchorHandle", "Chat-45"},
                                             {"normalizedHandles", Json::array()},
                                             {"displayLabel", "Team"},
                                             {"createdAt", 0}});
    const ConversationExclusionPolicy policy(
        {decoded, exclusion("dana@x.com", "First"), exclusion("DANA@x.com", "Second")},
        {ContactCard{"Dana", {"555 010 0333"}, {"dana@x.com"}}});
    EXPECT_EQ(policy.label("Chat-45"), "Team"); // the raw anchor text
    EXPECT_EQ(policy.label("chat-45"), std::nullopt);
    // Both later exclusions normalize to the same address, and the label of the earlier one wins.
    EXPECT_EQ(policy.label(" Dana@X.com"), "First");
    EXPECT_TRUE(policy.excludes("5550100333")); // blocked through the card, yet no label
    EXPECT_EQ(policy.label("5550100333"), std::nullopt);
}

TEST(ConversationExclusionPolicy, FingerprintFollowsIdsAndBlockedIdentifiersOnly) {
    const std::string other = "1B5E4F6A-1C2D-4E3F-8A9B-0C1D2E3F4A5B";
    const ConversationExclusionPolicy policy(
        {exclusion("Dana@x.com", "A", {}, other), exclusion("chat45", "B", {}, kExclusionID)}, {});
    // The hashed text is the lower-cased ids in sorted order, a bar, then the sorted identifiers,
    // with commas inside each half. The exclusions were given in the opposite order.
    EXPECT_EQ(policy.fingerprint(),
              sha256Hex("0b5e4f6a-1c2d-4e3f-8a9b-0c1d2e3f4a5b,1b5e4f6a-1c2d-4e3f-8a9b-0c1d2e3f4a5b|"
                        "email:dana@x.com,raw:chat45"));
    // Order, labels and the case of the anchor all differ from the first policy, and none of them
    // may affect the fingerprint.
    const ConversationExclusionPolicy reordered(
        {exclusion("chat45", std::nullopt, {}, kExclusionID), exclusion("dana@x.com", "Z", {}, other)}, {});
    EXPECT_EQ(reordered.fingerprint(), policy.fingerprint());
    const ConversationExclusionPolicy widened(
        {exclusion("chat45", "B", {}, kExclusionID), exclusion("Dana@x.com", "A", {}, other)},
        {ContactCard{"Dana", {}, {"dana@x.com", "d@y.com"}}});
    EXPECT_NE(widened.fingerprint(), policy.fingerprint());
}
