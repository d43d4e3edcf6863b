/*
 * Checks what KivLaunchFlags::parse makes of a command line, first through a table of argument
 * lists with the fields each must give, then through small tests for the program's name, an empty
 * list and the two feature flags.
 */
#include "LumoraKivApp/state/KivLaunchFlags.hpp"

#include <gtest/gtest.h>

namespace {

using lumora::KivLaunchFlags;
using Tab = lumora::KivAppStateTypes::Tab;

TEST(LaunchFlags, EachFlagCountsOnlyAsAWholeArgument) {
    struct Case {
        std::vector<std::string> arguments; // after the program's name
        // Rows fill these by position: "--demo-film" gives true, true, false, since the film and
        // draft arguments turn demo mode on as well.
        bool demo, film, draft;
        Tab tab;
        bool onboarding;
    };
    // The last four rows are near misses: a suffix, "=1", a single dash and a trailing space must
    // each give what no arguments give, so matching by prefix or trimming would fail here.
    const Case cases[] = {
        {{}, false, false, false, Tab::desk, false},
        {{"--demo"}, true, false, false, Tab::desk, false},
        {{"--demo-film"}, true, true, false, Tab::desk, false},
        {{"--demo-draft"}, true, false, true, Tab::desk, false},
        {{"--demo-agent"}, true, false, false, Tab::agent, false},
        {{"--demo-relationships"}, true, false, false, Tab::relationships, false},
        {{"--demo-contacts"}, true, false, false, Tab::contacts, false},
        // The start tab: agent, then relationships, then contacts, whatever the order given.
        {{"--demo-contacts", "--demo-agent"}, true, false, false, Tab::agent, false},
        {{"--demo-contacts", "--demo-relationships"}, true, false, false, Tab::relationships, false},
        {{"--onboarding"}, false, false, false, Tab::desk, true},
        {{"--demoX"}, false, false, false, Tab::desk, false},
        {{"--demo=1"}, false, false, false, Tab::desk, false},
        {{"-demo"}, false, false, false, Tab::desk, false},
        {{"--demo-agent "}, false, false, false, Tab::desk, false},
    };
    for (const auto &c : cases) {
        // The name has to come first, or a row's only flag would stand in its place and not count.
        std::vector<std::string> arguments{"lumora-kiv"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto flags = KivLaunchFlags::parse(arguments);
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(flags.isDemoMode, c.demo);
        EXPECT_EQ(flags.isDemoFilmMode, c.film);
        EXPECT_EQ(flags.isDemoDraftMode, c.draft);
        EXPECT_EQ(flags.demoStartTab, c.tab);
        EXPECT_EQ(flags.onboarding, c.onboarding);
    }
}

TEST(LaunchFlags, TheProgramNameIsNotAFlag) {
    EXPECT_FALSE(KivLaunchFlags::parse({"--demo"}).isDemoMode);
    // With no first entry to pass over, parse must still return with demo mode off.
    EXPECT_FALSE(KivLaunchFlags::parse({}).isDemoMode);
}

TEST(LaunchFlags, ReadsTheFeatureFlagsForLater) {
    const auto none = KivLaunchFlags::parse({"lumora-kiv", "--demo"});
    EXPECT_FALSE(none.enablePhoneChannel);
    EXPECT_FALSE(none.legacyAgent);
    const auto both = KivLaunchFlags::parse({"lumora-kiv", "--legacy-agent", "--enable-phone-channel"});
    EXPECT_TRUE(both.enablePhoneChannel);
    EXPECT_TRUE(both.legacyAgent);
    // Unlike the "--demo-" arguments, these two leave demo mode off.
    EXPECT_FALSE(both.isDemoMode);
}

} // namespace
