// The agent's corpus queries run against a small corpus: people pages, message pages, paging,
// bounds, exclusions and the person filter.
#include "Brevane/corpus/CorpusAgentQueries.hpp"
#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/foundation/Line.hpp"
#include "tests/Brevane/corpus/ProjectionTestHelpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using brevane::AgentCorpusQuery;
using brevane::CorpusAgentQueries;
using brevane::Date;
using lumora::test::RowMessage;
using lumora::test::ThreadCorpus;
using Q = AgentCorpusQuery;

namespace {

// A query without conditions: either direction, newest first, 30 rows, starting at the first page.
// Tests change only the fields they are about. The values are positional, so they must keep to the
// field order of AgentCorpusQuery.
Q query(Q::Entity entity) {
    return Q{entity,        std::nullopt,    {}, std::nullopt, std::nullopt, Q::Direction::either,
             Q::Match::all, Q::Sort::newest, 30, std::nullopt};
}

std::int64_t micros(Date d) { return brevane::dates::corpusMicros(d); }

// Ann (a phone number stored in two forms), Bob (no name), Cy and cy (names equal but for
// case), Dee (only in a disabled WhatsApp conversation), Eve (in no conversation).
struct Fixture {
    Fixture() {
        ann = c.person({"+15551234567"}, "Ann Lee");
        bob = c.person({"bob@example.com"});
        cyUpper = c.person({"+15550000003"}, "Cy");
        cyLower = c.person({"+15550000004"}, "cy");
        dee = c.person({"dee@example.com"}, "Dee");
        eve = c.person({"eve@example.com"}, "Eve");
        // Ann's person holds "+15551234567" while this chat lists "+1 (555) 123-4567", so finding
        // her here takes a comparison of canonical keys, not of text.
        annChat = c.conversation("imessage", "ann", "direct", {"+1 (555) 123-4567"});
        bobChat = c.conversation("imessage", "bob", "direct", {"bob@example.com"});
        // Bob and Cy share this group, so its messages carry both of them, whoever wrote.
        group = c.conversation("imessage", "grp", "group", {"bob@example.com", "+15550000003"}, "Trip");
        // Gives cy a conversation to take part in; without one, cy would be left out of the people
        // pages, as Eve is.
        c.conversation("imessage", "cy", "direct", {"+15550000004"});
        deeChat = c.conversation("whatsapp", "dee", "direct", {"dee@example.com"});
    }
    ThreadCorpus c;
    std::string ann, bob, cyUpper, cyLower, dee, eve;
    std::int64_t annChat = 0, bobChat = 0, group = 0, deeChat = 0;

    // Makes a new CorpusAgentQueries for each call, so no query object lives on between pages or
    // after a test changes the corpus.
    brevane::AgentCorpusQueryPage run(const Q &q, const std::set<std::string> &excluded = {}) {
        return CorpusAgentQueries(c.store).queryForAgent(q, excluded);
    }
    // Keeps the page's order, so comparing the result checks the sort as well as the selection. It
    // drops the cursor; paging tests call run instead.
    std::vector<std::string> texts(const Q &q, const std::set<std::string> &excluded = {}) {
        std::vector<std::string> out;
        for (const auto &row : run(q, excluded).messages)
            out.push_back(row.text);
        return out;
    }
    std::vector<std::string> names(const Q &q, const std::set<std::string> &excluded = {}) {
        std::vector<std::string> out;
        for (const auto &row : run(q, excluded).people)
            out.push_back(row.name);
        return out;
    }
};

} // namespace

TEST(AgentCorpusQueryParts, TermsDatesLimitsAndCursors) {
    // Commas, spaces and bars separate terms, and punctuation at a term's edge is dropped.
    EXPECT_EQ(CorpusAgentQueries::agentTerms("Dinner, Friday | plans!"),
              (std::vector<std::string>{"dinner", "friday", "plans"}));
    // Lower-casing reaches past ASCII, and a repeated term is kept twice.
    EXPECT_EQ(CorpusAgentQueries::agentTerms("\u00BFQu\u00C9?\tdinner dinner"),
              (std::vector<std::string>{"qu\u00E9", "dinner", "dinner"}));
    EXPECT_TRUE(CorpusAgentQueries::agentTerms(" ,| ... !! ").empty());
    // The length of 15 counts both NULs; without it the string would end after "Dinner".
    EXPECT_EQ(CorpusAgentQueries::agentTerms(std::string("Dinner\0friday!\0", 15)),
              (std::vector<std::string>{"dinner", "friday"}));
    EXPECT_TRUE(CorpusAgentQueries::agentTerms(std::nullopt).empty());

    // A cursor is read whole or not at all: digits with an optional plus, so "+20" and "0020" both
    // give 20. Letters, a space on either side or a negative number give 0, the first page. The
    // largest 64-bit integer is still read, and one more than it gives 0 rather than wrapping
    // round.
    struct Cursor {
        std::optional<std::string> text;
        std::int64_t offset;
    } cursors[] = {{std::nullopt, 0},
                   {"", 0},
                   {"abc", 0},
                   {"-10", 0},
                   {" 5", 0},
                   {"5 ", 0},
                   {"+20", 20},
                   {"0020", 20},
                   {"+", 0},
                   {"9223372036854775808", 0},
                   {"9223372036854775807", 9223372036854775807}};
    for (const auto &c : cursors)
        EXPECT_EQ(CorpusAgentQueries::pageOffset(c.text), c.offset) << c.text.value_or("-");
    // Limits are held between 1 and 50, so a page asks for at least one row whatever the caller
    // sends.
    EXPECT_EQ(CorpusAgentQueries::pageLimit(0), 1);
    EXPECT_EQ(CorpusAgentQueries::pageLimit(-3), 1);
    EXPECT_EQ(CorpusAgentQueries::pageLimit(500), 50);
    EXPECT_EQ(CorpusAgentQueries::pageLimit(30), 30);

    // A date without a time is read in the local zone, so the test fixes one. Clocks there go
    // forward on 10 March 2024.
    lumora::test::ScopedTimeZone zone("America/New_York");
    EXPECT_EQ(CorpusAgentQueries::agentDate("2024-03-10", false), brevane::dates::localDate(2024, 3, 10));
    // A 23-hour day: the bound is 23:59:59 local, not midnight plus 24 hours.
    EXPECT_EQ(CorpusAgentQueries::agentDate("2024-03-10", true),
              brevane::dates::localDate(2024, 3, 10, 23, 59, 59));
    // A full timestamp names its own instant, so the end-of-day flag does not move it.
    EXPECT_EQ(CorpusAgentQueries::agentDate("2024-03-10T12:00:00Z", true), Date::fromUnixSeconds(1710072000));
    EXPECT_FALSE(CorpusAgentQueries::agentDate("March 3", false));
    EXPECT_FALSE(CorpusAgentQueries::agentDate("", true));
}

TEST(AgentCorpusPeople, ListingFiltersSortsAndPages) {
    Fixture f;
    // Eve takes part in nothing, Dee only in a disabled source: neither is listed. Bob, without a
    // name, goes by his nameless name.
    EXPECT_EQ(f.names(query(Q::Entity::people)), (std::vector<std::string>{"Ann Lee", "bob", "Cy", "cy"}));
    auto q = query(Q::Entity::people);
    // For people the ids only narrow the list: Ann given twice is one row, and Eve and the unknown
    // id add nothing without emptying the page.
    q.personIDs = {f.eve, f.ann, f.ann, "nobody"};
    EXPECT_EQ(f.names(q), (std::vector<std::string>{"Ann Lee"}));
    q = query(Q::Entity::people);
    // The terms are sought in names and addresses alike: "lee" is in Ann's name and "example" in
    // Bob's address. No listed person has both, so matching all finds nobody and matching any
    // finds the two.
    q.text = "LEE, example";
    EXPECT_TRUE(f.names(q).empty());
    q.match = Q::Match::any;
    EXPECT_EQ(f.names(q), (std::vector<std::string>{"Ann Lee", "bob"}));
    // Separators alone leave no terms, so the text sets no condition and all four return, even
    // under Match::any.
    q.text = " , | ";
    EXPECT_EQ(f.names(q).size(), 4u);
    // Excluded in another written form of the same number.
    EXPECT_EQ(f.names(query(Q::Entity::people), {"1 555 123 4567"}).size(), 3u);

    q = query(Q::Entity::people);
    // The cursor is the offset of the next row: four people at three a page give "3", and the
    // second page, which holds the last one, gives none.
    q.limit = 3;
    auto page = f.run(q);
    EXPECT_EQ(page.people.size(), 3u);
    EXPECT_EQ(page.nextCursor, "3");
    EXPECT_EQ(page.people[0].id, f.ann);
    EXPECT_EQ(page.people[1].preferredAlias, "bob@example.com");
    q.cursor = "3";
    page = f.run(q);
    EXPECT_EQ(page.people.size(), 1u);
    EXPECT_FALSE(page.nextCursor);
    EXPECT_TRUE(page.messages.empty());
}

TEST(AgentCorpusMessages, LimitsAndCursors) {
    Fixture f;
    // Times rise with the number, so newest first the row at offset k is note 59 - k.
    for (int i = 0; i < 60; ++i)
        f.c.text(f.annChat, "+1 (555) 123-4567", 1000 + i, "note " + std::to_string(i));
    // The next cursor is the offset plus the rows returned, if more remain. Offset 20 starts at
    // note 39 and five rows lead to "25". Offset 50 with 10 rows ends exactly at the 60th note and
    // gives no cursor, while offset 49 leaves one note over and gives "59".
    struct Case {
        std::int64_t limit;
        std::optional<std::string> cursor;
        std::size_t rows;
        std::optional<std::string> next;
        std::string newest;
    } cases[] = {
        {30, std::nullopt, 30, "30", "note 59"}, {0, std::nullopt, 1, "1", "note 59"},
        {-5, std::nullopt, 1, "1", "note 59"},   {500, std::nullopt, 50, "50", "note 59"},
        {5, "+20", 5, "25", "note 39"},          {5, "0020", 5, "25", "note 39"},
        {5, "abc", 5, "5", "note 59"},           {10, "50", 10, std::nullopt, "note 9"},
        {10, "49", 10, "59", "note 10"},
    };
    for (const auto &c : cases) {
        auto q = query(Q::Entity::messages);
        q.limit = c.limit;
        q.cursor = c.cursor;
        const auto page = f.run(q);
        // Ends the test on a wrong size, since the checks below read messages[0].
        ASSERT_EQ(page.messages.size(), c.rows) << c.limit;
        EXPECT_EQ(page.nextCursor, c.next) << c.limit << " " << c.cursor.value_or("-");
        EXPECT_EQ(page.messages[0].text, c.newest);
        EXPECT_TRUE(page.people.empty());
    }
    auto q = query(Q::Entity::messages);
    q.sort = Q::Sort::oldest;
    q.limit = 2;
    EXPECT_EQ(f.texts(q), (std::vector<std::string>{"note 0", "note 1"}));
}

TEST(AgentCorpusMessages, DayBoundsInTheLocalZone) {
    // Must stay in force for the writes and the queries alike, as both turn local dates into
    // instants.
    lumora::test::ScopedTimeZone zone("America/New_York");
    Fixture f;
    auto at = [&](Date d, const std::string &text) {
        RowMessage m;
        m.sender = "bob@example.com";
        m.sentAtUS = micros(d);
        m.text = text;
        f.c.message(f.bobChat, m);
    };
    at(brevane::dates::localDate(2024, 3, 9, 23, 59, 59), "day before");
    at(brevane::dates::localDate(2024, 3, 10), "midnight");
    at(brevane::dates::localDate(2024, 3, 10, 23, 59, 59), "last second");
    at(brevane::dates::localDate(2024, 3, 10, 23, 59, 59).adding(0.5), "half a second later");
    auto q = query(Q::Entity::messages);
    q.sort = Q::Sort::oldest;
    // The same day as both bounds selects just that day: after is its local midnight and before
    // its 23:59:59, each included. The message half a second past that falls outside.
    q.after = "2024-03-10";
    q.before = "2024-03-10";
    EXPECT_EQ(f.texts(q), (std::vector<std::string>{"midnight", "last second"}));
    q.after = "March 3"; // not read: no bound
    EXPECT_EQ(f.texts(q), (std::vector<std::string>{"day before", "midnight", "last second"}));
}

TEST(AgentCorpusMessages, RowsSendersAndWhatIsNeverReturned) {
    Fixture f;
    f.c.text(f.group, std::nullopt, 1, "mine in the group", "G1");
    // Written with spaces, unlike the number in Cy's person, so the sender name "Cy" below shows
    // that senders too are matched by canonical key.
    f.c.text(f.group, "+1 555 000 0003", 2, "from Cy", "G2");
    f.c.text(f.group, "stranger@example.com", 3, "from a stranger", "G3");
    // A group without participants or title, holding a message without a sender. The row is still
    // returned, with "Unknown" as its sender and no persons.
    const auto lonely = f.c.conversation("imessage", "lonely", "group", {});
    RowMessage anonymous;
    anonymous.text = "no sender";
    anonymous.sentAtUS = 4'000'000;
    anonymous.id = "G4";
    f.c.message(lonely, anonymous);
    // Written three times, each time with one reason to be left out: redacted, a kind other than
    // text, and empty text. The previous reason is undone before the next write, so each rule is
    // tested alone.
    RowMessage hidden;
    hidden.sender = "bob@example.com";
    hidden.sentAtUS = 5'000'000;
    hidden.text = "redacted";
    hidden.redactedAtUS = 1;
    f.c.message(f.bobChat, hidden);
    hidden.redactedAtUS.reset();
    hidden.kind = "media";
    hidden.text = "media";
    f.c.message(f.bobChat, hidden);
    hidden.kind = "text";
    hidden.text = "";
    f.c.message(f.bobChat, hidden);
    f.c.text(f.deeChat, "dee@example.com", 6, "whatsapp is off");

    auto q = query(Q::Entity::messages);
    q.sort = Q::Sort::oldest;
    const auto page = f.run(q);
    // Eight messages were stored; the three hidden ones and the one from the disabled source are
    // gone.
    ASSERT_EQ(page.messages.size(), 4u);
    const auto &mine = page.messages[0];
    EXPECT_EQ(mine.evidenceID, "message:imessage:G1");
    EXPECT_EQ(mine.conversationID, f.group);
    EXPECT_EQ(mine.conversationKind, "group");
    EXPECT_EQ(mine.conversationTitle, "Trip");
    // The row's person ids come sorted by id, so the expected pair is sorted the same way. The
    // user's own message carries both other members of the group.
    std::vector<std::string> groupIDs{f.bob, f.cyUpper};
    std::sort(groupIDs.begin(), groupIDs.end());
    EXPECT_EQ(mine.personIDs, groupIDs);
    EXPECT_EQ(mine.personNames.size(), 2u);
    EXPECT_EQ(mine.sender, brevane::text::Line::kUserSpeaker);
    EXPECT_EQ(mine.direction, "outgoing");
    EXPECT_EQ(mine.sentAt, Date::fromUnixSeconds(1));
    EXPECT_EQ(page.messages[1].sender, "Cy");
    EXPECT_EQ(page.messages[1].direction, "incoming");
    // A sender who matches no person goes by the address as stored.
    EXPECT_EQ(page.messages[2].sender, "stranger@example.com");
    EXPECT_EQ(page.messages[3].sender, "Unknown");
    EXPECT_TRUE(page.messages[3].personIDs.empty());
    EXPECT_FALSE(page.messages[3].conversationTitle);

    q.direction = Q::Direction::outgoing;
    EXPECT_EQ(f.texts(q), (std::vector<std::string>{"mine in the group"}));
    // The message without a sender counts as incoming, since it is not from the user: Cy, the
    // stranger and the unknown sender make three.
    q.direction = Q::Direction::incoming;
    EXPECT_EQ(f.texts(q).size(), 3u);
}

TEST(AgentCorpusMessages, FullTextTermsStayLiteral) {
    Fixture f;
    f.c.text(f.bobChat, "bob@example.com", 1, "lunch tomorrow?");
    f.c.text(f.bobChat, "bob@example.com", 2, "lunch today");
    f.c.text(f.bobChat, "bob@example.com", 3, "see you tomorrow");
    f.c.text(f.bobChat, "bob@example.com", 4, "this OR that NEAR here");
    f.c.text(f.bobChat, "bob@example.com", 5, "she said \"hi\"");
    auto q = query(Q::Entity::messages);
    q.sort = Q::Sort::oldest;
    // Leaves the terms "lunch" and "tomorrow". One message holds both; under Match::any the two
    // that hold one of them join it.
    q.text = "Lunch, TOMORROW!";
    EXPECT_EQ(f.texts(q), (std::vector<std::string>{"lunch tomorrow?"}));
    q.match = Q::Match::any;
    EXPECT_EQ(f.texts(q), (std::vector<std::string>{"lunch tomorrow?", "lunch today", "see you tomorrow"}));
    q.match = Q::Match::all;
    // In SQLite's full-text syntax OR and NEAR are operators. They must be searched as plain words
    // here, which is what finds the fourth message.
    q.text = "OR NEAR";
    EXPECT_EQ(f.texts(q), (std::vector<std::string>{"this OR that NEAR here"}));
    q.text = std::string("lunch\0tomorrow", 14); // NUL separates terms like a space
    EXPECT_EQ(f.texts(q), (std::vector<std::string>{"lunch tomorrow?"}));
    q.match = Q::Match::any;
    EXPECT_EQ(f.texts(q), (std::vector<std::string>{"lunch tomorrow?", "lunch today", "see you tomorrow"}));
    q.match = Q::Match::all;
    // A bare quote opens or closes a string in full-text syntax, so a term passed on as it stands
    // could make the query invalid. The test asks only that it runs; the rows are left open.
    q.text = "said\"hi"; // a quote inside a term
    EXPECT_NO_THROW(f.run(q));
    q.text = "* ( ) : !";
    EXPECT_EQ(f.texts(q).size(), 5u); // only punctuation: no text condition
}

TEST(AgentCorpusMessages, PersonFilterComparesCanonicalKeys) {
    Fixture f;
    // A third way to write Ann's number, here without the plus.
    const auto annGroup =
        f.c.conversation("imessage", "ann-grp", "group", {"15551234567", "bob@example.com"});
    f.c.text(f.annChat, "+1 (555) 123-4567", 1, "ann direct");
    f.c.text(annGroup, "bob@example.com", 2, "ann group");
    f.c.text(f.bobChat, "bob@example.com", 3, "bob direct");
    f.c.text(f.group, "bob@example.com", 4, "bob trip");
    auto q = query(Q::Entity::messages);
    q.sort = Q::Sort::oldest;
    // The filter looks at who takes part in a conversation, not at who wrote: "ann group" was sent
    // by Bob and still belongs to Ann's result.
    q.personIDs = {f.ann};
    EXPECT_EQ(f.texts(q), (std::vector<std::string>{"ann direct", "ann group"}));
    // Several ids widen the result to conversations with either person, and the repeated id adds
    // no rows twice.
    q.personIDs = {f.ann, f.ann, f.bob};
    EXPECT_EQ(f.texts(q).size(), 4u);
    // For messages one unknown id empties the whole page, although Ann alone would give two rows.
    // A people query merely drops such an id.
    q.personIDs = {f.ann, "no-such-person"};
    const auto page = f.run(q);
    EXPECT_TRUE(page.messages.empty());
    EXPECT_FALSE(page.nextCursor);
}

TEST(AgentCorpusMessages, ExcludedPersonNeverReachesTheAgent) {
    Fixture f;
    // Ann's number is stored as "+1 (555) 123-4567", "15551234567" and "+15551234567".
    const auto annGroup =
        f.c.conversation("imessage", "ann-grp", "group", {"15551234567", "bob@example.com"});
    // Ann does not take part in this group but has one message in it. That message must go while
    // Bob's stays, so here the sender has to be checked as well as the participants.
    const auto leftGroup = f.c.conversation("imessage", "left", "group", {"bob@example.com", "+15550000003"});
    f.c.text(f.annChat, "+1 (555) 123-4567", 1, "ann direct");
    f.c.text(annGroup, "bob@example.com", 2, "ann's group");
    f.c.text(leftGroup, "+15551234567", 3, "ann wrote before she left");
    f.c.text(leftGroup, "bob@example.com", 4, "bob stays");
    f.c.text(f.bobChat, "bob@example.com", 5, "bob direct");
    auto q = query(Q::Entity::messages);
    q.sort = Q::Sort::oldest;
    // Each written form removes the same three messages: the direct chat, everything in the group
    // she is in, even what Bob wrote there, and her own message in the group she left.
    for (const std::string excluded : {"+1 (555) 123-4567", "+15551234567", "15551234567"})
        EXPECT_EQ(f.texts(q, {excluded}), (std::vector<std::string>{"bob stays", "bob direct"})) << excluded;
    // Through the person: an alias of hers that is not the one passed.
    const auto ann2 = f.c.person({"ann@example.com"}, "Ann Two");
    // Moves the mail address to Ann's person. Excluding her number must now also hide the mail
    // chat, though the two addresses have no text in common, so the exclusion has to go through
    // the person's other aliases.
    f.c.persons.mergePersons(ann2, f.ann, "card-confirmed", true, Date{100});
    const auto mail = f.c.conversation("imessage", "mail", "direct", {"ANN@example.com"});
    f.c.text(mail, "ANN@example.com", 6, "by mail");
    EXPECT_EQ(f.texts(q, {"15551234567"}), (std::vector<std::string>{"bob stays", "bob direct"}));
    // Without an exclusion all six return, so the shorter lists above are due to the exclusion
    // alone.
    EXPECT_EQ(f.texts(q).size(), 6u);
}

TEST(AgentCorpusMessages, WordPagesHoldWhereIdsAndTimesDisagree) {
    // Thousands of ids in runs: one source in time order, a second synced later with older times,
    // late arrivals; equal times in fours; messages from the user and from others; some redacted,
    // some not texts. Every page must be the one the engine sorts when the corpus has no time
    // blocks.
    Fixture f;
    // Turns Dee's source on, so that her chat takes part in these pages.
    f.c.store.setSource(brevane::SourceID::whatsapp, true);
    const std::int64_t chats[] = {f.annChat, f.bobChat, f.group, f.deeChat};
    const char *senders[] = {"+1 (555) 123-4567", "bob@example.com", "+15550000003", "dee@example.com"};
    // One transaction for all 2660 messages, so that SQLite does not commit each insert on its
    // own.
    f.c.store.db().run("BEGIN");
    // Each property follows its own divisor of n, so they mix in many ways, while chat and sender
    // share n % 4 and therefore fit each other. "pair" and "sparse" meet at multiples of 679;
    // since message 0 is redacted, just 679, 1358 and 2037 can match both words.
    const auto add = [&](int n, std::int64_t second) {
        RowMessage m;
        m.fromMe = n % 3 == 0;
        if (!m.fromMe) m.sender = senders[n % 4];
        m.sentAtUS = second * 1'000'000;
        m.text = "word n" + std::to_string(n) + (n % 7 == 0 ? " pair" : "") + (n % 97 == 0 ? " sparse" : "");
        if (n % 53 == 0) m.redactedAtUS = 1;
        if (n % 41 == 0) m.kind = "tapback";
        f.c.message(chats[n % 4], m);
    };
    // Gives four neighbours one time: n = 2, 3, 4 and 5 all land on second 100002, so a page
    // boundary can fall between equal times.
    for (int n = 0; n < 1500; ++n)
        add(n, 100'000 + n - (n + 2) % 4);
    // Higher ids with older times: seconds 51500 to 52599, all before the first run, which starts
    // at 99998.
    for (int n = 1500; n < 2600; ++n)
        add(n, 50'000 + n);
    // Late arrivals: 55 are scattered among the first run's times, as n = 2600 at second 100200,
    // and the last five are newer than everything else.
    for (int n = 2600; n < 2660; ++n)
        add(n, n >= 2655 ? 200'000 + n : 100'000 + (n * 37) % 1500);
    f.c.store.db().run("COMMIT");

    struct Filter {
        const char *label;
        Q::Direction direction;
        std::optional<std::string> after, before;
        std::vector<std::string> persons;
        std::set<std::string> excluded;
    };
    const auto any = Q::Direction::either;
    // The dates row covers seconds 50400 to 100800, so it holds the whole second run and cuts
    // through the first.
    const std::vector<Filter> filters = {
        {"none", any, std::nullopt, std::nullopt, {}, {}},
        {"incoming", Q::Direction::incoming, std::nullopt, std::nullopt, {}, {}},
        {"outgoing", Q::Direction::outgoing, std::nullopt, std::nullopt, {}, {}},
        {"dates", any, "1970-01-01T14:00:00Z", "1970-01-02T04:00:00Z", {}, {}},
        {"Ann", any, std::nullopt, std::nullopt, {f.ann}, {}},
        {"not Bob", any, std::nullopt, std::nullopt, {}, {"bob@example.com"}},
    };
    // Builds 5 x 6 x 3 x 4 x 2 = 720 pages in a fixed order, so two runs can be compared index by
    // index. The label names the combination when one differs.
    const auto pages = [&] {
        std::vector<std::pair<std::string, brevane::AgentCorpusQueryPage>> out;
        for (const char *text : {"word", "pair", "sparse", "pair sparse", "nothing"})
            for (const auto &filter : filters)
                for (std::int64_t limit : {1, 7, 50})
                    for (const char *cursor : {"", "3", "40", "2000"})
                        for (const auto match : {Q::Match::all, Q::Match::any}) {
                            auto q = query(Q::Entity::messages);
                            q.text = text;
                            q.match = match;
                            q.direction = filter.direction;
                            q.after = filter.after;
                            q.before = filter.before;
                            q.personIDs = filter.persons;
                            q.limit = limit;
                            q.cursor = cursor;
                            out.emplace_back(std::string(text) + " " + filter.label + " " +
                                                 std::to_string(limit) + " " + cursor +
                                                 (match == Q::Match::any ? " any" : ""),
                                             f.run(q, filter.excluded));
                        }
        return out;
    };
    std::size_t sorted = 0; // pages the engine sorted
    // The statement's text tells the two ways apart: OFFSET marks a page sorted by the engine. The
    // observer stays on for both runs, so the first count is kept aside and subtracted later.
    f.c.store.db().observeStatements([&](std::string_view sql, double) {
        if (sql.find("OFFSET") != std::string_view::npos) ++sorted;
    });
    const auto walked = pages();
    const std::size_t sortedWithBlocks = sorted;
    // From here on the corpus has no time blocks, so the same queries are left to the engine's
    // sort and give the reference. The first run has to come before this.
    f.c.store.db().execute("DROP TRIGGER message_time_block_insert; DROP TRIGGER message_time_block_update;\n"
                           "DROP TABLE message_time_block;");
    const auto reference = pages();
    ASSERT_EQ(walked.size(), reference.size());
    // Every reference page must have been sorted by the engine; otherwise the walk might be
    // compared with itself.
    ASSERT_EQ(sorted - sortedWithBlocks, reference.size());
    EXPECT_LT(sortedWithBlocks, reference.size() / 2) << sortedWithBlocks; // most pages were walked
    for (std::size_t i = 0; i < walked.size(); ++i)
        EXPECT_EQ(walked[i].second, reference[i].second) << walked[i].first;
    // The first combination is "word" without a filter, and 2659 has the latest time, second
    // 202659.
    EXPECT_EQ(walked.front().second.messages.front().text, "word n2659");
}

TEST(AgentCorpusMessages, FacadePassesThrough) {
    Fixture f;
    f.c.text(f.bobChat, "bob@example.com", 1, "hello");
    // Opens the fixture's own file through the facade, so it sees the message just written.
    brevane::MessageCorpus corpus((f.c.dir / "corpus.sqlite").string());
    const auto page = corpus.queryForAgent(query(Q::Entity::messages), {});
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.messages[0].sender, "bob");
    // Named as the application names him among those it knows.
    const brevane::NamelessNames known({"bob@example.com", "bob@other.example"}, {});
    EXPECT_EQ(corpus.queryForAgent(query(Q::Entity::messages), {}, known).messages.at(0).sender,
              "bob (example.com)");
}

// People without a name who meet the user only in a group are named over everyone the corpus
// knows, as the application names them, so two whose numbers end alike read apart.
TEST(AgentCorpusPeople, NamelessGroupMembersReadApart) {
    ThreadCorpus c;
    c.person({"+15551230001"}, "Ann Lee");
    c.person({"+15550000101"});
    c.person({"+15559990101"});
    c.conversation("imessage", "ann", "direct", {"+15551230001"});
    c.conversation("imessage", "trip", "group", {"+15551230001", "+15550000101", "+15559990101"}, "Trip");
    brevane::MessageCorpus corpus((c.dir / "corpus.sqlite").string());
    // The two nameless members have no direct chat, so the threads alone would not bring them in;
    // knownPeople does. Both numbers end in 0101, so the names take five digits, 00101 and 90101.
    const auto nameless = brevane::NamelessNames::of(corpus.oneToOneThreads(), {{"+15551230001", "Ann Lee"}},
                                                     corpus.knownPeople());
    std::vector<std::string> names;
    for (const auto &row :
         CorpusAgentQueries(c.store, nameless).queryForAgent(query(Q::Entity::people), {}).people)
        names.push_back(row.name);
    // Sorted because the test is about the names, not their order. The bullets' bytes sort after
    // ASCII letters, which puts "Ann Lee" first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"Ann Lee", "\u2022\u2022\u2022 00101", "\u2022\u2022\u2022 90101"}));
}
