// Direct, group and incremental thread projections over hand-written corpus rows.
#include "Brevane/corpus/CorpusProjection.hpp"
#include "tests/Brevane/corpus/ProjectionTestHelpers.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>

using brevane::AliasKey;
using brevane::ContactThread;
using brevane::CorpusProjection;
using brevane::GroupThread;
using brevane::SourceID;
using lumora::test::RowMessage;
using lumora::test::ThreadCorpus;

namespace {

// Keeps the order of the thread's messages, so comparing the result checks their sorting as well
// as which ones were kept.
std::vector<std::string> texts(const ContactThread &thread) {
    std::vector<std::string> out;
    for (const auto &m : thread.messages)
        out.push_back(m.text);
    return out;
}

// Takes whole seconds and stores microseconds, so second 11 becomes 11,000,000. The sender is the
// same number for every kind, whatever conversation the row is added to.
RowMessage ofKind(std::string kind, std::int64_t second, std::optional<std::string> text) {
    RowMessage m;
    m.sender = "+15551234567";
    m.sentAtUS = second * 1'000'000;
    m.kind = std::move(kind);
    m.text = std::move(text);
    return m;
}

} // namespace

TEST(DirectProjection, FoldsOnePersonsConversationsAcrossSourcesInTimeThenIdOrder) {
    ThreadCorpus c;
    // WhatsApp has to be switched on first, or its conversation would add nothing to the thread.
    c.store.setSource(SourceID::whatsapp, true);
    const auto ann = c.person({"+15551234567"}, "Ann Lee");
    // This alias and the WhatsApp one below are spelled differently from the person's
    // +15551234567, so the two conversations join only if aliases are compared in canonical form.
    // The title here must lose to the person's own name, Ann Lee.
    const auto im = c.conversation("imessage", "chat-1", "direct", {"+1 (555) 123-4567"}, "iMessage title");
    const auto wa = c.conversation("whatsapp", "15551234567@s.whatsapp.net", "direct", {"15551234567"});
    // Rows go in out of time order (30, 10, 20, 30), so insertion order alone cannot give the
    // expected result. The two messages at second 30 tie on time, and the iMessage one comes first
    // because it was stored earlier and has the lower id.
    c.text(im, "+1 (555) 123-4567", 30, "im 30");
    c.text(wa, "15551234567", 10, "wa 10");
    c.text(im, std::nullopt, 20, "im 20 mine");
    c.text(wa, std::nullopt, 30, "wa 30 same second, later id");
    // Never shown: media, call, tapback, tombstone, empty and missing text.
    c.message(im, ofKind("media", 11, "photo caption"));
    // These rows fall between seconds 11 and 16, inside the span of the shown messages, so one
    // that slipped through would change the expected list.
    c.message(im, ofKind("call", 12, "call"));
    c.message(im, ofKind("tapback", 13, "Loved \"x\""));
    c.message(im, ofKind("tombstone", 14, std::nullopt));
    c.message(im, ofKind("text", 15, ""));
    c.message(im, ofKind("text", 16, std::nullopt));

    const auto threads = CorpusProjection(c.store).oneToOneThreads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].handleID, "+15551234567");
    EXPECT_EQ(threads[0].displayName, "Ann Lee");
    EXPECT_EQ(threads[0].personID, ann);
    EXPECT_EQ(texts(threads[0]),
              (std::vector<std::string>{"wa 10", "im 20 mine", "im 30", "wa 30 same second, later id"}));
    EXPECT_EQ(threads[0].messages[0].date, brevane::Date::fromUnixSeconds(10));
    // A message added without a sender is the user's own.
    EXPECT_TRUE(threads[0].messages[1].isFromMe);
}

TEST(DirectProjection, ReadFlagsUnresolvedAliasesTitlesAndOrderByCount) {
    ThreadCorpus c;
    const auto bob = c.conversation("imessage", "chat-bob", "direct", {"bob@example.com"}, "Bob's chat");
    const auto cy = c.conversation("imessage", "chat-cy", "direct", {"+15550009999"}, "");
    c.conversation("imessage", "chat-nobody", "direct", {}); // no participant: no thread
    // The user's own message is stored with isRead 0 and must still come out as read; the stored
    // flag counts only for messages from others.
    RowMessage mine;
    mine.fromMe = true;
    mine.text = "mine, stored unread";
    mine.isRead = 0;
    mine.sentAtUS = 1;
    c.message(bob, mine);
    // One row object serves for two messages: the first keeps the default isRead and must come out
    // unread, the second sets it to 1. The times 1, 2 and 3 are microseconds and fix the order
    // that the index checks below rely on.
    RowMessage unread;
    unread.sender = "bob@example.com";
    unread.text = "unread";
    unread.sentAtUS = 2;
    c.message(bob, unread);
    unread.text = "read";
    unread.isRead = 1;
    unread.sentAtUS = 3;
    c.message(bob, unread);
    c.text(cy, "+15550009999", 5, "cy");

    const auto threads = CorpusProjection(c.store).oneToOneThreads();
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0].handleID, "bob@example.com"); // three messages before one
    // With no person for the alias, the thread takes its name from the conversation title and has
    // no personID.
    EXPECT_EQ(threads[0].displayName, "Bob's chat");
    EXPECT_FALSE(threads[0].personID);
    ASSERT_EQ(threads[0].messages.size(), 3u);
    EXPECT_TRUE(threads[0].messages[0].isRead);
    EXPECT_FALSE(threads[0].messages[1].isRead);
    EXPECT_TRUE(threads[0].messages[2].isRead);
    EXPECT_EQ(threads[1].handleID, "+15550009999");
    EXPECT_FALSE(threads[1].displayName); // an empty title is no name
}

TEST(Projection, DisabledSourceContributesNothing) {
    ThreadCorpus c; // WhatsApp is off
    // Ten messages, two participants and a minimum of 1 mean that the group would qualify on every
    // other count, so only the disabled source can keep it out.
    const auto wa =
        c.conversation("whatsapp", "g@g.us", "group", {"111@s.whatsapp.net", "222@s.whatsapp.net"});
    const auto waDirect = c.conversation("whatsapp", "333@s.whatsapp.net", "direct", {"+333"});
    for (int i = 0; i < 10; ++i)
        c.text(wa, "+111", i, "group text");
    c.text(waDirect, "+333", 1, "direct text");
    CorpusProjection projection(c.store);
    EXPECT_TRUE(projection.oneToOneThreads().empty());
    EXPECT_TRUE(projection.groupThreads(1).empty());
    // No person exists for these aliases, yet nothing needs resolving, because conversations of a
    // disabled source are left out of the question.
    EXPECT_FALSE(projection.requiresPersonResolution({wa, waDirect}));
    const auto delta = projection.projectionDelta({wa, waDirect}, 1);
    // The delta must not list them as replaced either: naming a changed id is not enough when its
    // source is off.
    EXPECT_TRUE(delta.replacedGroupGUIDs.empty());
    EXPECT_TRUE(delta.replacedDirectAliases.empty());
    EXPECT_TRUE(delta.directThreads.empty());
}

TEST(GroupProjection, MinimumMessagesAndTwoParticipants) {
    ThreadCorpus c;
    const auto seven = c.conversation("imessage", "g-seven", "group", {"+1555000001", "+1555000002"});
    const auto lonely = c.conversation("imessage", "g-lonely", "group", {"+1555000001"});
    const auto eight =
        c.conversation("imessage", "g-eight", "group", {"+1555000002", "+1555000001"}, "Book club");
    // Leaves g-seven with 14 rows, 7 texts and 7 laughs. If reactions counted, it would pass the
    // minimum of 8.
    for (int i = 0; i < 7; ++i) {
        const auto id = "s" + std::to_string(i);
        c.text(seven, "+1555000001", i, "text", id);
        RowMessage laugh;
        laugh.sender = "+1555000002";
        laugh.kind = "tapback";
        laugh.assocType = 2003;
        // Points at the text added in the same pass, and the time below puts the laugh one
        // microsecond after it.
        laugh.assocTarget = id;
        laugh.sentAtUS = i * 1'000'000 + 1;
        c.message(seven, laugh); // reactions never count toward the minimum
    }
    // g-lonely reaches 8 texts but has one participant. In g-eight even numbers are the user's and
    // odd ones come from +1555000002, so message 0 has no sender handle and message 1 has one.
    for (int i = 0; i < 8; ++i) {
        c.text(lonely, "+1555000001", i, "text");
        c.text(eight, i % 2 ? std::optional<std::string>("+1555000002") : std::nullopt, i,
               "t" + std::to_string(i));
    }
    const auto groups = CorpusProjection(c.store).groupThreads(8);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].guid, "g-eight");
    EXPECT_EQ(groups[0].name, "Book club");
    // Participants keep the order in which they were added; sorted, +1555000001 would come first.
    EXPECT_EQ(groups[0].participants, (std::vector<std::string>{"+1555000002", "+1555000001"}));
    ASSERT_EQ(groups[0].messages.size(), 8u);
    EXPECT_FALSE(groups[0].messages[0].senderHandle);
    EXPECT_EQ(groups[0].messages[1].senderHandle, "+1555000002");
    // Lowering the minimum to 7 lets g-seven in beside g-eight. g-lonely stays out despite its 8
    // texts, since the need for two participants does not depend on the minimum.
    EXPECT_EQ(CorpusProjection(c.store).groupThreads(7).size(), 2u);
}

TEST(GroupProjection, LaughReactionsCountForTheAuthorOfTheMessageReactedTo) {
    ThreadCorpus c;
    const auto g = c.conversation("imessage", "g", "group", {"A", "B"});
    c.text(g, "B", 1, "b says", "b1");
    c.text(g, "A", 2, "a says", "a1");
    c.text(g, std::nullopt, 3, "i say", "u1");
    // Given an id so that a reaction can point at a real row of this group that is not a text, a
    // different case from a target that does not exist.
    RowMessage media = ofKind("media", 4, "pic");
    media.id = "media1";
    c.message(g, media);
    struct Reaction {
        std::optional<std::string> reactor;
        std::int64_t type;
        std::string target;
    };
    const std::vector<Reaction> reactions{
        {"A", 2003, "b1"},          // A on B: B + 1
        {"A", 2003, "a1"},          // A on A's own: nothing
        {std::nullopt, 2003, "b1"}, // the user on B: B + 1
        {"A", 2003, "u1"},          // A on the user's: me + 1
        {std::nullopt, 2003, "u1"}, // the user on their own: nothing
        {"A", 2003, "media1"},      // not a text message of the group: nothing
        {"A", 2003, "elsewhere"},   // unknown target: nothing
        {"A", 2001, "b1"},          // another tapback type: nothing
    };
    int second = 10;
    // The reactions follow one another from second 11, after the messages they refer to. One
    // without a reactor is stored as the user's own.
    for (const auto &r : reactions) {
        RowMessage m;
        m.sender = r.reactor;
        m.fromMe = !r.reactor;
        m.kind = "tapback";
        m.assocType = r.type;
        m.assocTarget = r.target;
        m.sentAtUS = ++second * 1'000'000;
        c.message(g, m);
    }
    const auto groups = CorpusProjection(c.store).groupThreads(1);
    ASSERT_EQ(groups.size(), 1u);
    // B gets 2, from A and from the user, and the user gets 1 from A under the key "me". A has no
    // entry at all, rather than a zero, because A's only laugh was at A's own message.
    EXPECT_EQ(groups[0].laughReactions, (std::map<std::string, std::int64_t>{{"B", 2}, {"me", 1}}));
    // Only the three texts are messages of the thread; the media row and the eight tapbacks are
    // not.
    EXPECT_EQ(groups[0].messages.size(), 3u);
}

TEST(GroupProjection, MessageFromAnUnrecordedSenderIsNotTheUsers) {
    ThreadCorpus c;
    const auto g = c.conversation("imessage", "g", "group", {"A", "B"});
    RowMessage unknown;
    unknown.text = "who wrote this";
    unknown.sentAtUS = 1;
    c.message(g, unknown); // not from the user, no sender alias
    c.text(g, std::nullopt, 2, "mine");
    const auto groups = CorpusProjection(c.store).groupThreads(1);
    ASSERT_EQ(groups.size(), 1u);
    // A missing handle marks the user's own message, so an unknown sender needs a handle that is
    // present but names nobody. Returning nullopt here would attribute the message to the user.
    EXPECT_EQ(groups[0].messages[0].senderHandle, std::optional<std::string>(""));
    EXPECT_FALSE(groups[0].messages[1].senderHandle);
    // Turning the group into a contact thread puts the sender before the text, and with no handle
    // to show, the prefix is "someone". The message must still not count as the user's.
    const auto thread = groups[0].asContactThread({}, {});
    EXPECT_FALSE(thread.messages[0].isFromMe);
    EXPECT_EQ(thread.messages[0].text, "someone: who wrote this");
}

TEST(ProjectionDelta, ReprojectsEveryConversationOfATouchedPerson) {
    ThreadCorpus c;
    c.store.setSource(SourceID::whatsapp, true);
    // Ann's two aliases link three conversations: the iMessage and WhatsApp ones through the
    // number, the mail one through the address, which is stored there in other letter case.
    const auto p = c.person({"+15551234567", "ann@example.com"}, "Ann");
    c.person({"+15559990000"}, "Quinn");
    const auto im = c.conversation("imessage", "im-ann", "direct", {"+1 (555) 123-4567"});
    const auto wa = c.conversation("whatsapp", "wa-ann", "direct", {"15551234567"});
    const auto mail = c.conversation("imessage", "mail-ann", "direct", {"ANN@example.com"});
    const auto quinn = c.conversation("imessage", "im-quinn", "direct", {"+15559990000"});
    c.text(im, "+1 (555) 123-4567", 1, "im");
    c.text(wa, "15551234567", 2, "wa");
    c.text(mail, "ANN@example.com", 3, "mail");
    c.text(quinn, "+15559990000", 4, "quinn");

    // Only im is passed as changed, but the thread is replaced as a whole, so wa and mail have to
    // be read again too. Otherwise the new thread would lose their messages. Quinn shares no alias
    // with Ann and stays out.
    const auto delta = CorpusProjection(c.store).projectionDelta({im}, 8);
    ASSERT_EQ(delta.directThreads.size(), 1u);
    EXPECT_EQ(delta.directThreads[0].personID, p);
    EXPECT_EQ(texts(delta.directThreads[0]), (std::vector<std::string>{"im", "wa", "mail"}));
    EXPECT_EQ(delta.replacedDirectPersonIDs, std::set<std::string>{p});
    // Both of Ann's aliases are listed, although the changed conversation carries only the number.
    // A thread held under either key is therefore covered.
    const std::unordered_set<AliasKey> expected{AliasKey::canonical("+15551234567"),
                                                AliasKey::canonical("ann@example.com")};
    EXPECT_EQ(delta.replacedDirectAliases, expected);
    EXPECT_TRUE(delta.groupThreads.empty());
    EXPECT_TRUE(delta.replacedGroupGUIDs.empty());
}

TEST(ProjectionDelta, GroupBelowTheMinimumIsReplacedWithoutAThread) {
    ThreadCorpus c;
    const auto small = c.conversation("imessage", "g-small", "group", {"A", "B"});
    const auto big = c.conversation("imessage", "g-big", "group", {"A", "B"});
    for (int i = 0; i < 3; ++i)
        c.text(small, "A", i, "x");
    for (int i = 0; i < 8; ++i)
        c.text(big, "B", i, "y");
    const auto delta = CorpusProjection(c.store).projectionDelta({small, big}, 8);
    // Both GUIDs are reported as replaced, but only g-big, with 8 texts, comes with a new thread.
    // A GUID without a thread tells the caller that the group no longer has one, as with g-small
    // and its 3 texts.
    EXPECT_EQ(delta.replacedGroupGUIDs, (std::set<std::string>{"g-big", "g-small"}));
    ASSERT_EQ(delta.groupThreads.size(), 1u);
    EXPECT_EQ(delta.groupThreads[0].guid, "g-big");
    EXPECT_TRUE(delta.directThreads.empty());
}

TEST(ProjectionDelta, UnresolvedAliasThreadIsReplacedByItsKey) {
    ThreadCorpus c;
    const auto d = c.conversation("imessage", "d", "direct", {"+1 (555) 000-1111"});
    c.text(d, "+1 (555) 000-1111", 1, "hi");
    const auto delta = CorpusProjection(c.store).projectionDelta({d}, 8);
    EXPECT_TRUE(delta.replacedDirectPersonIDs.empty());
    // With no person to go by, the alias key identifies the thread. The expected key is built from
    // the bare digits, which shows that the plus sign, spaces, brackets and hyphen do not affect
    // it.
    EXPECT_EQ(delta.replacedDirectAliases, std::unordered_set<AliasKey>{AliasKey::canonical("15550001111")});
    ASSERT_EQ(delta.directThreads.size(), 1u);
    // The handle keeps the spelling stored with the participant; only the key is canonical.
    EXPECT_EQ(delta.directThreads[0].handleID, "+1 (555) 000-1111");
}

TEST(Projection, EmptyIDSetsTouchNoTable) {
    ThreadCorpus c;
    // With the tables gone, a query on them would throw, so the calls below pass only if they
    // return before reading them.
    c.store.db().execute("DROP TABLE participant; DROP TABLE message; DROP TABLE conversation;");
    CorpusProjection projection(c.store);
    // An empty set means no conversations, not no filter. The call without an argument, at the end
    // of the test, reads everything and throws, which also proves that the tables are really
    // missing.
    EXPECT_TRUE(projection.oneToOneThreads(std::set<std::int64_t>{}).empty());
    EXPECT_TRUE(projection.groupThreads(1, std::set<std::int64_t>{}).empty());
    EXPECT_FALSE(projection.requiresPersonResolution({}));
    const auto delta = projection.projectionDelta({}, 8);
    EXPECT_TRUE(delta.directThreads.empty() && delta.replacedDirectAliases.empty() &&
                delta.replacedGroupGUIDs.empty());
    EXPECT_THROW(projection.oneToOneThreads(), brevane::SQLiteError);
}

TEST(Projection, RequiresPersonResolutionWhenAnyParticipantLacksAPerson) {
    ThreadCorpus c;
    const auto g = c.conversation("imessage", "g", "group", {"+15551234567", "bob@example.com"});
    // The same projection is used while persons are added between calls, so each answer has to
    // come from the current rows, not from an earlier result.
    CorpusProjection projection(c.store);
    EXPECT_TRUE(projection.requiresPersonResolution({g})); // no persons at all
    // Given without the plus sign, and Bob's address below with capitals, so both match their
    // participants only in canonical form.
    c.person({"15551234567"});
    // One participant without a person is enough to require resolution, even though the other now
    // has one.
    EXPECT_TRUE(projection.requiresPersonResolution({g})); // Bob has none
    c.person({"Bob@Example.com"});
    EXPECT_FALSE(projection.requiresPersonResolution({g}));
    EXPECT_FALSE(projection.requiresPersonResolution({g + 100})); // no such conversation
}

TEST(DirectProjection, UnnamedPersonTakesTheTitleOfTheEarliestTitledConversation) {
    ThreadCorpus c;
    c.store.setSource(SourceID::whatsapp, true);
    c.person({"+15551234567", "ann@example.com"}); // no display name
    // This conversation has the earliest message, at second 10, but no title, so the search for a
    // name must pass over it.
    const auto untitled = c.conversation("imessage", "a", "direct", {"ann@example.com"});
    const auto later = c.conversation("imessage", "b", "direct", {"+15551234567"}, "Later title");
    // Added after the "Later title" conversation but with an earlier first message, 50 against
    // 100. Its other message, at 500, is the last of all, so ranking by latest message would pick
    // the wrong title.
    const auto earlier = c.conversation("whatsapp", "c", "direct", {"15551234567"}, "Earlier title");
    c.text(untitled, "ann@example.com", 10, "first of all");
    c.text(later, "+15551234567", 100, "later");
    c.text(earlier, "15551234567", 50, "earlier");
    c.text(earlier, "15551234567", 500, "last");
    const auto threads = CorpusProjection(c.store).oneToOneThreads();
    ASSERT_EQ(threads.size(), 1u);
    // The handle is the person's first alias, not the address used in the earliest conversation.
    EXPECT_EQ(threads[0].handleID, "+15551234567");
    EXPECT_EQ(threads[0].displayName, "Earlier title");
    EXPECT_EQ(texts(threads[0]), (std::vector<std::string>{"first of all", "earlier", "later", "last"}));
}

TEST(DirectProjection, APeriodKeepsEveryThreadAsAWholeReadMakesItWithOnlyThePeriodsMessages) {
    ThreadCorpus c;
    c.store.setSource(SourceID::whatsapp, true);
    // Ann has no name; her earliest conversation, before the period, still names her thread.
    const auto ann = c.person({"+15551234567"});
    const auto wa = c.conversation("whatsapp", "15551234567@s.whatsapp.net", "direct", {"15551234567"},
                                   "Ann on WhatsApp");
    const auto im = c.conversation("imessage", "chat-ann", "direct", {"+1 (555) 123-4567"});
    const auto bob = c.conversation("imessage", "chat-bob", "direct", {"bob@example.com"});
    const auto cy = c.conversation("imessage", "chat-cy", "direct", {"cy@example.com"});
    // Ann's messages lie on both sides of the period and exactly on its ends: 5 and 21 fall
    // outside, while 10, 15 and 20 are kept because both ends are inclusive.
    c.text(wa, "15551234567", 5, "before");
    c.text(im, "+1 (555) 123-4567", 10, "at the start");
    c.text(im, std::nullopt, 15, "inside");
    c.text(wa, std::nullopt, 20, "at the end");
    c.text(im, "+1 (555) 123-4567", 21, "after");
    c.text(bob, "bob@example.com", 12, "bob one");
    c.text(bob, std::nullopt, 13, "bob two");
    c.message(cy, ofKind("tapback", 15, "Loved \"x\"")); // not a text: Cy is quiet in the period
    c.text(cy, "cy@example.com", 30, "cy later");

    CorpusProjection projection(c.store);
    const auto whole = projection.oneToOneThreads();
    const auto start = brevane::Date::fromUnixSeconds(10), end = brevane::Date::fromUnixSeconds(20);
    const auto period = projection.oneToOneThreadsWithin(start, end);
    // Stops the test here if a thread is missing, since the lines below index three of them. Cy's
    // thread must be present although none of its messages fall in the period.
    ASSERT_EQ(period.size(), whole.size());
    // Counted within the period, Ann has 3 messages, Bob 2 and Cy 0, which gives the order checked
    // here.
    EXPECT_EQ(period[0].personID, ann); // most messages in the period first
    EXPECT_EQ(period[0].displayName, "Ann on WhatsApp");
    EXPECT_EQ(texts(period[0]), (std::vector<std::string>{"at the start", "inside", "at the end"}));
    EXPECT_EQ(period[1].handleID, "bob@example.com");
    EXPECT_EQ(period[2].handleID, "cy@example.com");
    for (const auto &thread : whole) {
        // Threads are paired by handle rather than by position, because each read orders them by
        // its own message counts.
        auto same = std::find_if(period.begin(), period.end(),
                                 [&](const ContactThread &t) { return t.handleID == thread.handleID; });
        ASSERT_NE(same, period.end()) << thread.handleID;
        EXPECT_EQ(same->displayName, thread.displayName);
        EXPECT_EQ(same->personID, thread.personID);
        // The expected messages come from the whole read, filtered with the same inclusive bounds.
        // Comparing full messages, not just texts, shows that reading a period changes nothing
        // else about them.
        std::vector<brevane::RawMessage> kept;
        std::copy_if(thread.messages.begin(), thread.messages.end(), std::back_inserter(kept),
                     [&](const brevane::RawMessage &m) { return start <= m.date && m.date <= end; });
        EXPECT_EQ(same->messages, kept) << thread.handleID;
    }
    // A period with nothing in it: the same threads, no messages.
    for (const auto &thread : projection.oneToOneThreadsWithin(brevane::Date::fromUnixSeconds(100),
                                                               brevane::Date::fromUnixSeconds(200)))
        EXPECT_TRUE(thread.messages.empty()) << thread.handleID;
}
