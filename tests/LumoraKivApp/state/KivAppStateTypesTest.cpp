// The state's raw values, equality rules and list orders.
#include "LumoraKivApp/state/KivAppStateTypes.hpp"
#include "LumoraKivApp/state/KivOrderings.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Types = lumora::KivAppStateTypes;
using Filter = Types::RelationshipFilter;
using Relationship = Types::Relationship;
using brevane::Date;
namespace orderings = lumora::KivOrderings;

TEST(AppStateTypes, FilterRawValuesAreExactLabels) {
    const std::vector<std::string> labels{"All", "Needs you", "Quiet", "Personal", "Groups"};
    ASSERT_EQ(Types::kAllRelationshipFilters.size(), labels.size());
    // Each label is checked in both directions, and by position, so the order of the filters is
    // fixed along with their text.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(lumora::rawValue(Types::kAllRelationshipFilters[i]), labels[i]);
        EXPECT_EQ(lumora::relationshipFilterFromRaw(labels[i]), Types::kAllRelationshipFilters[i]);
    }
    // Near misses: wrong case, the enumerator's own name, a doubled space, a leading space and
    // nothing at all. The match is exact, with no trimming and no folding of case.
    for (const char *other : {"needs you", "needsYou", "Needs  you", " All", ""})
        EXPECT_EQ(lumora::relationshipFilterFromRaw(other), std::nullopt) << other;
    EXPECT_EQ(lumora::agentActionKindFromRaw("draft"), Types::AgentAction::Kind::draft);
    EXPECT_EQ(lumora::agentActionKindFromRaw("reminder"), Types::AgentAction::Kind::reminder);
    EXPECT_EQ(lumora::agentActionKindFromRaw("Draft"), std::nullopt);
}

TEST(AppStateTypes, PhaseEqualityComparesPayloads) {
    using MDA = brevane::MessagesDatabaseAccess;
    // Both sides are the same kind of phase with the same kind of access problem; only the code
    // inside, 5 or 13, tells them apart.
    const Types::Phase unavailable5 = Types::NeedsAccess{MDA::unavailable(5)};
    EXPECT_NE(unavailable5, Types::Phase(Types::NeedsAccess{MDA::unavailable(13)}));
    EXPECT_EQ(unavailable5, Types::Phase(Types::NeedsAccess{MDA::unavailable(5)}));
    EXPECT_EQ(Types::Phase(Types::NeedsAccess{MDA::databaseMissing()}),
              Types::Phase(Types::NeedsAccess{MDA::databaseMissing()}));
    EXPECT_NE(Types::Phase(Types::NeedsAccess{MDA::databaseMissing()}),
              Types::Phase(Types::NeedsAccess{MDA::permissionDenied()}));
    EXPECT_NE(Types::Phase(Types::Indexing{"a"}), Types::Phase(Types::Indexing{"b"}));
    // The same text in two different phases: which phase it is counts, not just what it carries.
    EXPECT_NE(Types::Phase(Types::Indexing{"a"}), Types::Phase(Types::Failed{"a"}));
    EXPECT_NE(Types::Phase(Types::CheckingAccess{}), Types::Phase(Types::Ready{}));
    EXPECT_EQ(lumora::phaseWord(Types::Failed{"x"}), "failed");
    // The text is what the phase carries, and a phase that carries none gives an empty string.
    EXPECT_EQ(lumora::phaseText(Types::Failed{"x"}), "x");
    EXPECT_EQ(lumora::phaseText(Types::Ready{}), "");
}

// All three details hold the same string, so only their type can tell them apart. A person and a
// group with the same identifier must not pass for one another.
TEST(AppStateTypes, DetailCasesNeverMatchEachOther) {
    EXPECT_NE(Types::Detail(Types::PersonDetail{"X"}), Types::Detail(Types::GroupDetail{"X"}));
    EXPECT_NE(Types::Detail(Types::GroupDetail{"X"}), Types::Detail(Types::SmartListDetail{"X"}));
    EXPECT_EQ(Types::Detail(Types::GroupDetail{"X"}), Types::Detail(Types::GroupDetail{"X"}));
}

// The accented letter is one code point, U+00E9, on one side and a plain e followed by U+0301 on
// the other. The bytes differ but the text is canonically equivalent, so a plain string comparison
// would wrongly see a change.
TEST(AppStateTypes, AgentActionTextsCompareByCanonicalEquivalence) {
    const Types::AgentAction composed{"ID", Types::AgentAction::Kind::draft, "h", "Ren\u00e9", "Caf\u00e9"};
    Types::AgentAction decomposed{"ID", Types::AgentAction::Kind::draft, "h", "Rene\u0301", "Cafe\u0301"};
    EXPECT_EQ(composed, decomposed);
    // With the texts still equivalent, a different kind alone must break equality; the same is
    // then checked for the id.
    decomposed.kind = Types::AgentAction::Kind::reminder;
    EXPECT_NE(composed, decomposed);
    Types::AgentAction otherID = composed;
    otherID.id = "ID2";
    EXPECT_NE(composed, otherID);
}

// Sets only the values the orderings are tested on, and gives id and handleID the same string; the
// other fields keep their defaults.
Relationship rel(const std::string &handle, std::int64_t loops, double lastAt, std::int64_t total) {
    Relationship r;
    r.id = r.handleID = handle;
    r.openLoopCount = loops;
    r.lastMessageAt = Date{lastAt};
    r.totalMessages = total;
    return r;
}

// With one-letter handles the whole order reads as one short word, such as "BAC", and a failure
// shows it at a glance.
std::string joinedHandles(const std::vector<Relationship> &list) {
    std::string out;
    for (const auto &r : list)
        out += r.handleID;
    return out;
}

TEST(Orderings, RelationshipListsFollowTheirKeys) {
    // Plain numbers rather than real times: only their order matters, yesterday before today
    // before now.
    const double now = 1000, today = 900, yesterday = 100;
    struct Case {
        const char *name;
        std::vector<Relationship> input;
        std::function<void(std::vector<Relationship> &)> order;
        std::string expected;
    };
    const std::set<std::string> mutedA{"A"};
    // Each input is arranged so that the wrong key gives another word. In the first case C is the
    // newest but has no open loops, so it comes after A and B, which both have 2 and are split by
    // date: "BAC". In the muted case A has 900 messages against 10 and still comes second. For
    // "needs you", D leads with 4 loops, B follows with 7 messages, and A and C, equal on both
    // keys, stay as they came: "DBAC".
    const Case cases[] = {
        {"all relationships: loops, then newest",
         {rel("A", 2, yesterday, 1), rel("B", 2, today, 1), rel("C", 0, now, 1)},
         orderings::allRelationships,
         "BAC"},
        {"filter all: muted behind unmuted whatever the totals",
         {rel("A", 0, now, 900), rel("B", 0, yesterday, 10)},
         [&](auto &l) { orderings::relationships(l, Filter::all, mutedA); },
         "BA"},
        {"filter all: totals, then newest",
         {rel("A", 0, yesterday, 5), rel("B", 0, today, 5), rel("C", 0, now, 9)},
         [](auto &l) { orderings::relationships(l, Filter::all, {}); },
         "CBA"},
        {"needs you: loops, then totals, ties keep order",
         {rel("A", 1, now, 3), rel("B", 1, now, 7), rel("C", 1, yesterday, 3), rel("D", 4, yesterday, 1)},
         [](auto &l) { orderings::relationships(l, Filter::needsYou, {}); },
         "DBAC"},
        {"quiet filter as the quiet list: totals, then newest",
         {rel("A", 0, yesterday, 5), rel("B", 0, today, 5), rel("C", 0, now, 2)},
         [](auto &l) { orderings::relationships(l, Filter::quiet, {}); },
         "BAC"},
        {"personal: only the newest message counts, ties keep order",
         {rel("A", 9, yesterday, 99), rel("B", 0, today, 1), rel("C", 0, today, 50)},
         [](auto &l) { orderings::relationships(l, Filter::personal, {}); },
         "BCA"},
        {"groups: empty",
         {rel("A", 1, now, 1)},
         [](auto &l) { orderings::relationships(l, Filter::groups, {}); },
         ""},
        {"members by position, non-members last",
         {rel("Q", 9, now, 99), rel("Z", 0, now, 1), rel("X", 0, yesterday, 1), rel("Y", 5, today, 5)},
         [](auto &l) {
             // Q beats the others on loops, date and total but is no member, so it goes last; Y
             // has loops and Z is the newest, yet the members follow the given list alone.
             orderings::byMemberPosition(l, {"X", "Y", "Z"});
         },
         "XYZQ"},
        {"a repeated member keeps its first place",
         {rel("Y", 0, now, 1), rel("X", 0, now, 1)},
         [](auto &l) {
             // X stands at positions 0 and 2. Were the later one to count, X would fall behind Y
             // and the result would be "YX".
             orderings::byMemberPosition(l, {"X", "Y", "X"});
         },
         "XY"},
    };
    for (const auto &c : cases) {
        // The orderings change the list in place, and the groups filter even empties it, so each
        // case works on a copy of its input.
        auto list = c.input;
        c.order(list);
        EXPECT_EQ(joinedHandles(list), c.expected) << c.name;
    }
}

TEST(Orderings, ThreadsRemindersRevisionsAndClosedWork) {
    std::vector<brevane::ContactThread> threads;
    // Only the number of messages matters, so the messages themselves are default ones. Threads b
    // and d both have 5 and must keep the order they came in, behind c with 12 and a with 10.
    for (const auto &[handle, count] :
         std::vector<std::pair<std::string, int>>{{"a", 10}, {"b", 5}, {"c", 12}, {"d", 5}})
        threads.push_back({handle, std::nullopt, std::nullopt, std::vector<brevane::RawMessage>(count)});
    orderings::threadsByMessageCount(threads);
    std::string order;
    for (const auto &t : threads)
        order += t.handleID;
    EXPECT_EQ(order, "cabd");

    using lumora::KivDispositionStore::Reminder;
    // The earliest due date comes first: the two due at 10 go ahead of the one due at 50, and
    // between them the input order holds, which gives "231".
    std::vector<Reminder> reminders{{"1", "h", "late", Date{50}, Date{0}, std::nullopt},
                                    {"2", "h", "tie first", Date{10}, Date{0}, std::nullopt},
                                    {"3", "h", "tie second", Date{10}, Date{0}, std::nullopt}};
    orderings::activeReminders(reminders);
    EXPECT_EQ(reminders[0].id + reminders[1].id + reminders[2].id, "231");

    using lumora::KivDispositionStore::DraftRevision;
    // Revisions go from oldest to newest, so the one created at 5 moves to the front.
    std::vector<DraftRevision> revisions{{"new", "h", "", "p", "e", Date{20}},
                                         {"old", "h", "", "p", "e", Date{5}}};
    orderings::draftRevisions(revisions);
    EXPECT_EQ(revisions.front().id, "old");

    // Closed work runs the other way, newest first. Both this input and the revisions above start
    // in the wrong order, so a sort that did nothing would fail.
    std::vector<lumora::KivHeartbeat::ClosedWork> closed{{"older", Date{1}}, {"newer", Date{2}}};
    orderings::closedWork(closed);
    EXPECT_EQ(closed.front().title, "newer");
}

} // namespace
