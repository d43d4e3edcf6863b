/*
 * Checks that the network rule decides by URL scheme: qrc, file and data URLs pass, while http,
 * https and ftp are refused, even http to the loopback address 127.0.0.1.
 */
#include "LumoraKivApp/shell/KivLocalOnlyNetwork.hpp"

#include <gtest/gtest.h>

TEST(LocalOnlyNetwork, AllowsOnlyLocalSchemes) {
    struct Case {
        const char *url;
        bool allowed;
    };
    const Case cases[] = {
        {"qrc:/LumoraKiv/shell/KivRootView.qml", true}, {"file:///tmp/x.png", true},
        {"data:image/png;base64,AAAA", true},           {"https://example.com/pixel.png", false},
        {"http://127.0.0.1/pixel.png", false},          {"ftp://example.com/a", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KivLocalOnlyNetwork::isAllowed(QUrl(QString::fromUtf8(c.url))), c.allowed) << c.url;
}
