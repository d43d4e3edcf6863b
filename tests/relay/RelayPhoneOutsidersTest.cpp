// Calls that pass the app secret and even a signature yet do nothing for their sender, and
// clients that leave while a pull waits: none of them spends what the owner or a new Mac needs,
// and no text is lost to a connection nobody reads.
#include "tests/relay/PhoneServiceEnv.hpp"
#include "tests/relay/RawClient.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace lumora::test;
using nlohmann::json;

namespace {

constexpr const char *kStranger = "198.51.100.7";
constexpr const char *kTightLimits = R"("requests_per_minute": 6, "requests_per_device_per_minute": 6,
                                        "refusals_per_address_per_minute": 1000)";

// From the stranger's address, through the trusted proxy.
PhoneAnswer fromStranger(const PhoneHarness &h, const TestDevice &device, const std::string &path,
                         const json &body, const Signing &how = {}) {
    const auto bytes = body.dump();
    auto headers = signedHeaders(device, path, bytes, how);
    headers.emplace_back("X-Real-IP", kStranger);
    return h.post(path, bytes, headers);
}

// The owner's text, pull and send, and a new Mac's register.
void ownerAndNewcomerGoOn(const PhoneHarness &h, const TestDevice &owner) {
    TestDevice newcomer;
    newcomer.id = "new-mac";
    EXPECT_EQ(h.inbound(kPhone, "still here"), 200);
    const auto pulled = h.call(owner, "/v1/sendblue/pull", {{"wait_ms", 0}});
    ASSERT_EQ(pulled.status, 200) << pulled.body;
    ASSERT_EQ(pulled.body.at("messages").size(), 1u);
    EXPECT_EQ(opened(owner, pulled.body["messages"][0]), "still here");
    EXPECT_EQ(h.call(owner, "/v1/sendblue/send", {{"content", "yes"}}).status, 200);
    const auto registered = h.call(newcomer, "/v1/sendblue/register", newcomer.registerBody("+14155550101"));
    EXPECT_EQ(registered.status, 200) << registered.body;
}

} // namespace

// Each stranger repeats a call the relay answers without doing anything, far past the overall
// and per-device limits; its address's refusals are left high, so only the order of the checks
// keeps the owner's pull and send, the provider's text and a new Mac's register going.
TEST(RelayPhoneOutsiders, CallsThatDoNothingSpendNoSharedLimit) {
    struct Case {
        const char *name;
        std::function<void(PhoneHarness &, const TestDevice &owner)> flood;
    } cases[] = {
        {"the owner's signed pull, replayed after a restart",
         [](PhoneHarness &h, const TestDevice &owner) {
             const auto ts = PhoneHarness::nowSeconds();
             const auto nonce = freshNonce();
             ASSERT_EQ(h.call(owner, "/v1/sendblue/pull", {{"wait_ms", 0}}, {.timestamp = ts, .nonce = nonce})
                           .status,
                       200);
             h.restart(kTightLimits);
             for (int i = 0; i < 20; ++i)
                 EXPECT_EQ(fromStranger(h, owner, "/v1/sendblue/pull", {{"wait_ms", 0}},
                                        {.timestamp = ts, .nonce = nonce})
                               .status,
                           409);
         }},
        {"its own device registered again and again",
         [](PhoneHarness &h, const TestDevice &) {
             TestDevice own;
             own.id = "stranger-mac";
             for (int i = 0; i < 20; ++i)
                 fromStranger(h, own, "/v1/sendblue/register", own.registerBody("+14155550102"));
         }},
        {"confirms of its own registration before any code",
         [](PhoneHarness &h, const TestDevice &) {
             TestDevice own;
             own.id = "stranger-mac";
             ASSERT_EQ(fromStranger(h, own, "/v1/sendblue/register", own.registerBody("+14155550102")).status,
                       200);
             for (int i = 0; i < 20; ++i)
                 EXPECT_EQ(fromStranger(h, own, "/v1/sendblue/confirm", {{"code", "123456"}}).body,
                           error("no_code_yet"));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PhoneHarness h(kTightLimits, R"("forwarded_by": ["127.0.0.1"])");
        TestDevice owner;
        owner.id = "owner-mac";
        h.pair(owner, kPhone);
        c.flood(h, owner);

        ownerAndNewcomerGoOn(h, owner);
    }
}

// The owner's computer drops a waiting pull (it sleeps, its network changes): the relay lets the
// pull go, and a text that comes later waits for the next pull instead of being written to the
// connection nobody reads.
TEST(RelayPhoneOutsiders, APullWhoseClientLeftLeavesTheTextQueued) {
    PhoneHarness h;
    TestDevice owner;
    h.pair(owner, kPhone);

    const std::string path = "/v1/sendblue/pull";
    const std::string bytes = R"({"wait_ms":20000})";
    std::map<std::string, std::string> head{{"Content-Length", std::to_string(bytes.size())}};
    for (const auto &[name, value] : signedHeaders(owner, path, bytes))
        head[name] = value;
    RawConnection pull(h.relay.server->port());
    ASSERT_TRUE(pull.send(requestHead(path, head) + bytes));
    ASSERT_TRUE(pull.stopSending());
    pull.close();
    ASSERT_TRUE(h.relay.waitForLog(path + " feature=- device=" + owner.id + " status=499"));

    ASSERT_EQ(h.inbound(kPhone, "while you were away"), 200);
    const auto pulled = h.call(owner, path, {{"wait_ms", 0}});
    ASSERT_EQ(pulled.status, 200) << pulled.body;
    ASSERT_EQ(pulled.body.at("messages").size(), 1u);
    EXPECT_EQ(opened(owner, pulled.body["messages"][0]), "while you were away");
}
