#include "LumoraKivApp/shell/KivLaunchOptions.hpp"

#include <gtest/gtest.h>

TEST(LaunchOptions, DemoFlagsAreWholeArguments) {
    struct Case {
        QStringList arguments;
        bool demo;
    };
    const QString program = QStringLiteral("lumora-kiv");
    const Case cases[] = {
        {{program}, false},
        {{program, QStringLiteral("--demo")}, true},
        {{program, QStringLiteral("--onboarding"), QStringLiteral("--demo-agent")}, true},
        {{program, QStringLiteral("--demo-relationships")}, true},
        {{program, QStringLiteral("--demo-contacts")}, true},
        {{program, QStringLiteral("--demo-film")}, true},
        {{program, QStringLiteral("--demo-draft")}, true},
        {{program, QStringLiteral("--demos")}, false},
        {{program, QStringLiteral("--demo=1")}, false},
        {{program, QStringLiteral("-demo")}, false},
        {{QStringLiteral("--demo")}, false}, // the program's own name is not a flag
    };
    for (const auto &c : cases) {
        const KivLaunchOptions options(c.arguments);
        EXPECT_EQ(options.demo(), c.demo) << c.arguments.join(' ').toStdString();
    }
}

TEST(LaunchOptions, HasAnyFlagGiven) {
    const KivLaunchOptions options({QStringLiteral("lumora-kiv"), QStringLiteral("--legacy-agent")});
    EXPECT_TRUE(options.has(QStringLiteral("--legacy-agent")));
    EXPECT_FALSE(options.has(QStringLiteral("--enable-phone-channel")));
    EXPECT_FALSE(options.has(QStringLiteral("lumora-kiv")));
}
