// What the phone state keeps on disk: a fetched text is gone from every state file, and a text
// never fetched is gone once past its age.
#include "tests/relay/PhoneServiceEnv.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace lumora::test;
using nlohmann::json;

TEST(RelayPhoneStorage, AFetchedTextLeavesNoCopyInTheStateFiles) {
    PhoneHarness h;
    TestDevice device;
    h.pair(device, kPhone);
    ASSERT_EQ(h.inbound(kPhone, "the combination is 4-8-15"), 200);
    const auto held = h.files.stateFiles();

    const auto pulled = h.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}});
    ASSERT_EQ(pulled.body.at("messages").size(), 1u);
    const auto &sealed = pulled.body["messages"][0]["sealed"];
    // Its request line is written once the answer is out and the text has left the queue.
    ASSERT_TRUE(h.relay.waitForLog("/v1/sendblue/pull"));

    const auto left = h.files.stateFiles();
    for (const char *part : {"data", "eph"}) {
        SCOPED_TRACE(part);
        const auto bytes = sealed.at(part).get<std::string>();
        ASSERT_NE(held.find(bytes), std::string::npos) << "the search finds it while it is queued";
        EXPECT_EQ(left.find(bytes), std::string::npos);
    }
}

TEST(RelayPhoneStorage, ATextNeverFetchedIsGoneAfterItsAge) {
    ServiceEnv env([](auto &config) { config.queuedTextHours = 2; });
    TestDevice device;
    env.pair(device, kPhone);
    env.inbound(kPhone, "old");
    const auto oldData = env.column("SELECT data FROM queue").at(0);
    env.now += 3600;
    env.inbound(kPhone, "newer");

    env.now += 3601; // "old" is two hours and a second old, "newer" one hour
    ASSERT_NE(env.files.stateFiles().find(oldData), std::string::npos);
    env.inbound("+14155550999", "any call sweeps");
    EXPECT_EQ(env.files.stateFiles().find(oldData), std::string::npos);

    const auto pulled = json::parse(env.call(device, "/v1/sendblue/pull", {{"wait_ms", 0}}).body);
    ASSERT_EQ(pulled.at("messages").size(), 1u);
    EXPECT_EQ(opened(device, pulled["messages"][0]), "newer");
}
