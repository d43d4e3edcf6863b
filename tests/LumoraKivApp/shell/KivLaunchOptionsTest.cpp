// The views' launch options come from the one flag parser (its cases: KivLaunchFlagsTest).
#include "LumoraKivApp/shell/KivLaunchOptions.hpp"

#include <gtest/gtest.h>

// Options are built from a whole argument list whose first item is the program name, so a list
// holding just that name leaves demo and onboarding off.
TEST(LaunchOptions, ReadsTheSharedParser) {
    const QString program = QStringLiteral("lumora-kiv");
    const KivLaunchOptions none({program});
    EXPECT_FALSE(none.demo());
    EXPECT_FALSE(none.onboarding());

    const KivLaunchOptions options({program, QStringLiteral("--demo-film"), QStringLiteral("--onboarding"),
                                    QStringLiteral("--enable-phone-channel")});
    // The single flag --demo-film turns on both demo() and demoFilm(), while demoDraft() stays
    // off.
    EXPECT_TRUE(options.demo());
    EXPECT_TRUE(options.demoFilm());
    EXPECT_FALSE(options.demoDraft());
    EXPECT_TRUE(options.onboarding());
    EXPECT_TRUE(options.phoneChannel());
    EXPECT_EQ(options.flags(),
              KivLaunchOptions::parse({program, QStringLiteral("--demo-film"), QStringLiteral("--onboarding"),
                                       QStringLiteral("--enable-phone-channel")}));
}
