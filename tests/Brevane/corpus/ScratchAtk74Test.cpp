// Scratch: Ask's corpus pages name two people without a name who only meet the user in a group,
// so the application's set of the nameless (made from its direct conversations) does not hold
// them.
#include "Brevane/corpus/CorpusAgentQueries.hpp"
#include "tests/Brevane/corpus/ProjectionTestHelpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Q = brevane::AgentCorpusQuery;

Q atk74People() {
    return Q{Q::Entity::people, std::nullopt,    {}, std::nullopt, std::nullopt, Q::Direction::either,
             Q::Match::all,     Q::Sort::newest, 30, std::nullopt};
}

} // namespace

TEST(ScratchAtk74Corpus, TwoNamelessPeopleOutsideTheSetReadApart) {
    lumora::test::ThreadCorpus c;
    c.person({"+15551230001"}, "Ann Lee");
    c.person({"+15550000101"});
    c.person({"+15559990101"});
    c.conversation("imessage", "ann", "direct", {"+15551230001"});
    c.conversation("imessage", "trip", "group", {"+15551230001", "+15550000101", "+15559990101"}, "Trip");
    // As the state makes it: Ann's direct conversation is the only one it holds.
    const auto nameless =
        brevane::NamelessNames::of({brevane::ContactThread{"+15551230001", std::nullopt, std::nullopt, {}}},
                                   {{"+15551230001", "Ann Lee"}});
    const auto page = brevane::CorpusAgentQueries(c.store, nameless).queryForAgent(atk74People(), {});
    std::vector<std::string> names;
    for (const auto &row : page.people)
        names.push_back(row.name);
    ASSERT_EQ(names.size(), 3u);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end())
        << names[0] << " | " << names[1] << " | " << names[2];
}
