/*
 * Checks that the sample workspace depends only on the instant passed in. One half builds the
 * conversations with make, the other the groups, reminders and lists with dispositions, both from
 * the same kNow. Handles and names are compared with KivSampleNames, whose contact(n) counts from
 * 1 while the vectors count from 0. Two calls must agree in what is compared, except for the
 * reminder ids.
 */
#include "LumoraKivApp/shell/KivSampleData.hpp"

#include "LumoraKivApp/state/KivSampleNames.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace lumora;

// A fixed instant instead of the clock, so every expected date below can be written as an offset
// from it.
const brevane::Date kNow{762825600.0};

TEST(KivSampleDataTest, SameNowSameWorkspace) {
    const auto a = KivSampleData::make(kNow);
    const auto b = KivSampleData::make(kNow);
    ASSERT_EQ(a.threads.size(), 8U);
    for (std::size_t i = 0; i < a.threads.size(); ++i) {
        EXPECT_EQ(a.threads[i].handleID, b.threads[i].handleID);
        EXPECT_EQ(a.threads[i].messages, b.threads[i].messages);
    }
    EXPECT_EQ(a.names, b.names);
    EXPECT_EQ(a.workItems, b.workItems);
    EXPECT_FALSE(a.workItems.empty());
    EXPECT_EQ(a.sourceModifiedAt, kNow);
    EXPECT_TRUE(a.groupThreads.empty());
}

TEST(KivSampleDataTest, Conversations) {
    const auto analysis = KivSampleData::make(kNow);
    for (std::size_t n = 1; n <= 8; ++n) {
        const auto &thread = analysis.threads[n - 1];
        const auto &contact = KivSampleNames::contact(n);
        const std::string name = std::string(contact.firstName) + " " + std::string(contact.lastName);
        EXPECT_EQ(thread.handleID, contact.handle);
        // The last four characters of a handle are a zero and the contact's digit three times: n =
        // 4 gives "0444". This works while n stays a single digit.
        EXPECT_EQ(thread.handleID.substr(thread.handleID.size() - 4), "0" + std::string(3, char('0' + n)));
        EXPECT_EQ(thread.displayName, name);
        EXPECT_FALSE(thread.personID);
        EXPECT_EQ(analysis.names.at(thread.handleID), name);
        // Starts at 1 to compare each message with the one before it. The comparison is strict, so
        // two messages with the same date fail as well.
        for (std::size_t i = 1; i < thread.messages.size(); ++i)
            EXPECT_LT(thread.messages[i - 1].date, thread.messages[i].date) << n;
        for (const auto &m : thread.messages)
            EXPECT_TRUE(m.isRead);
    }
    // 25,200 seconds is seven hours, so the newest message of the first thread is seven hours old
    // at kNow.
    EXPECT_EQ(analysis.threads[0].messages.back().date, kNow.adding(-25'200));

    std::vector<std::string> fourth;
    for (const auto &m : analysis.threads[3].messages)
        fourth.push_back(m.text);
    EXPECT_EQ(fourth, (std::vector<std::string>{"Intro was helpful", "Glad", "Thank you",
                                                "The sponsor approved the campaign",
                                                "The brand still needs one deliverable", "Talk soon"}));
}

TEST(KivSampleDataTest, Decisions) {
    const auto state = KivSampleData::dispositions(kNow);
    ASSERT_EQ(state.relationshipGroups.size(), 5U);
    const auto &brands = state.relationshipGroups[2];
    EXPECT_EQ(brands.id, "A0000000-0000-0000-0000-000000000003");
    EXPECT_EQ(brands.name, "Brands & Partners");
    EXPECT_EQ(brands.accent, KivGroupAccent::coral);
    EXPECT_EQ(brands.createdAt, kNow.adding(-300));

    ASSERT_EQ(state.reminders.size(), 3U);
    // Offsets in seconds, paired by index with the contacts below: contact 4 is due in 5 hours,
    // contact 1 in 2 days, contact 2 in 6 days.
    const double dues[] = {18'000, 172'800, 518'400};
    const std::size_t contacts[] = {4, 1, 2};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(state.reminders[i].dueAt, kNow.adding(dues[i])) << i;
        EXPECT_EQ(state.reminders[i].handleID, KivSampleNames::contact(contacts[i]).handle) << i;
        EXPECT_NE(state.reminders[i].title.find(KivSampleNames::contact(contacts[i]).firstName),
                  std::string::npos);
        EXPECT_FALSE(state.reminders[i].completedAt);
    }
    // Fresh reminder ids on every call; fixed group and list ids.
    const auto again = KivSampleData::dispositions(kNow);
    EXPECT_NE(again.reminders[0].id, state.reminders[0].id);
    EXPECT_EQ(again.relationshipGroups, state.relationshipGroups);
    EXPECT_EQ(again.savedSmartLists, state.savedSmartLists);

    // Contact 8 has a conversation but no primary group, which gives the sample a person who is
    // still ungrouped.
    EXPECT_EQ(state.primaryGroupByHandle.size(), 7U);
    EXPECT_FALSE(state.primaryGroupByHandle.contains(std::string(KivSampleNames::contact(8).handle)));
    ASSERT_EQ(state.savedSmartLists.size(), 2U);
    EXPECT_FALSE(state.savedSmartLists[0].memberHandleIDs);
    EXPECT_TRUE(state.groupingOnboardingCompleted);
    // Onboarding stays open in the sample. The demo reaches the main view all the same, because
    // contentFor passes over onboarding in demo mode.
    EXPECT_FALSE(state.onboardingCompleted);
}

} // namespace
