// Strangers who hold what the relay has a fixed amount of - connections, and the provider's few
// threads - while the owner uses the phone channel: each takes only its own share.
#include "tests/relay/PhoneServiceEnv.hpp"
#include "tests/relay/RawClient.hpp"

#include "relay/PhoneService.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace lumora::test;
using namespace std::chrono_literals;
using nlohmann::json;
namespace relay = lumora::relay;

namespace {

// The owner's pull and send and the provider's text for the owner, each through at once.
void ownersBusiness(PhoneHarness &h, const TestDevice &owner, const std::string &text) {
    ASSERT_EQ(h.inbound(kPhone, text), 200);
    const auto pulled = h.call(owner, "/v1/sendblue/pull", {{"wait_ms", 0}});
    ASSERT_EQ(pulled.status, 200) << pulled.body;
    ASSERT_EQ(pulled.body.at("messages").size(), 1u) << pulled.body;
    EXPECT_EQ(opened(owner, pulled.body["messages"][0]), text);
    const auto before = h.provider.calls().size();
    EXPECT_EQ(h.call(owner, "/v1/sendblue/send", {{"content", "re: " + text}}).status, 200);
    ASSERT_TRUE(h.provider.waitForCalls(before + 1));
    EXPECT_EQ(h.provider.calls().back().content, "re: " + text);
}

// `perAddress` connections from each address, kept open without a byte sent.
std::vector<std::unique_ptr<RawConnection>>
idleFrom(const PhoneHarness &h, const std::vector<const char *> &addresses, int perAddress) {
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (const char *from : addresses)
        for (int i = 0; i < perAddress; ++i)
            idle.push_back(std::make_unique<RawConnection>(h.relay.server->port(), from));
    return idle;
}

} // namespace

// Three callers open five idle connections each, more than the relay holds in all: each gets its
// three places, its fourth and fifth are answered 503 at once, and the owner's calls still find
// a place. The owner comes through the proxy, whose connections carry many clients and are not
// held to one address's share; a few places are left for the owner's calls of a moment ago,
// which the relay may not have seen closed yet.
TEST(RelayPhoneCrowd, OneCallersIdleConnectionsTakeOnlyItsOwnPlaces) {
    PhoneHarness h("", R"("forwarded_by": ["127.0.0.1"],
                          "limits": {"max_connections": 14, "max_connections_per_address": 3})");
    TestDevice owner;
    owner.id = "owner-mac";
    h.pair(owner, kPhone);

    auto idle = idleFrom(h, {"127.0.0.2", "127.0.0.3", "127.0.0.4"}, 5);
    ownersBusiness(h, owner, "among idle strangers");
    for (std::size_t i = 0; i < idle.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(idle[i]->connected());
        if (i % 5 >= 3) {
            EXPECT_EQ(statusOf(idle[i]->answer()), 503);
        }
    }
}

// Idle connections holding every place are closed once their head is overdue, without an
// answer, and the owner gets in to pair and use the channel.
TEST(RelayPhoneCrowd, IdleConnectionsAreClosedAndTheirPlacesFreed) {
    PhoneHarness h("", R"("limits": {"max_connections": 6, "request_head_timeout_seconds": 1})");
    auto idle = idleFrom(h, {"127.0.0.2", "127.0.0.3"}, 3);
    // Each logged as it is closed, its place free by then.
    ASSERT_TRUE(h.relay.waitForLog("status=408", idle.size()));
    for (auto &c : idle) {
        // A bound for a close that has come, not a pace.
        EXPECT_TRUE(c->closedWithin(30s));
        EXPECT_EQ(c->answer(0ms), "");
    }
    TestDevice owner;
    owner.id = "owner-mac";
    h.pair(owner, kPhone);
    ownersBusiness(h, owner, "after the idle strangers");
}

// A paired stranger's backlog of sends waits behind the provider's one thread: a pairing code is
// sent next, and the owner's send after one of the stranger's, not after all of them; past its
// own share the stranger's sends are refused, the owner's still taken.
TEST(RelayPhoneCrowd, OneDevicesBacklogHoldsBackNeitherACodeNorAnotherDevice) {
    ServiceEnv env; // one provider thread
    TestDevice owner, stranger, newcomer;
    owner.id = "owner-mac";
    stranger.id = "stranger-mac";
    newcomer.id = "new-mac";
    const std::string newNumber = "+14155550102";
    env.pair(owner, kPhone);
    env.pair(stranger, "+14155550101");
    env.registerAt(newcomer, newNumber);
    const auto send = [&](const TestDevice &device, const std::string &text) {
        return env.call(device, "/v1/sendblue/send", {{"content", text}}).status;
    };

    const auto before = env.provider.calls().size();
    env.provider.hold(true);
    ASSERT_EQ(send(stranger, "backlog 0"), 0); // taken, answered once the provider is
    ASSERT_TRUE(env.provider.waitForCalls(before + 1));
    constexpr auto kShare = relay::PhoneService::kMaxQueuedProviderCallsPerDevice;
    for (std::size_t i = 1; i <= kShare; ++i)
        ASSERT_EQ(send(stranger, "backlog " + std::to_string(i)), 0) << i;
    const auto refused = env.call(stranger, "/v1/sendblue/send", {{"content", "one too many"}});
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(json::parse(refused.body), error("busy"));
    ASSERT_EQ(send(owner, "the owner's answer"), 0);
    ASSERT_EQ(env.inbound(newNumber, "pair"), 200);
    env.provider.hold(false);

    ASSERT_TRUE(env.provider.waitForCalls(before + kShare + 3, 30s));
    const auto calls = env.provider.calls();
    std::vector<std::string> order;
    for (auto i = before; i < before + 4; ++i)
        order.push_back(calls[i].to == newNumber ? "code" : calls[i].content);
    EXPECT_EQ(order, (std::vector<std::string>{"backlog 0", "code", "backlog 1", "the owner's answer"}));
    EXPECT_EQ(calls.back().content, "backlog " + std::to_string(kShare));
}
