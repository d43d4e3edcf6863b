/*
 * Checks which settings a relay accepts and how it words a refusal, from parsed text through a
 * private file on disk to the built executable. ConfigFiles makes a configuration that parses as
 * it stands, and each test spoils one part of it, so the refusal can be traced to that part. The
 * refusal helper turns the exception into text, and the tests look for fragments that tell an
 * operator what to change. Secrets and placeholder values must not be repeated in those messages.
 * The last test covers two helpers apart from the configuration: the secret comparison and the
 * limit per device.
 */
#include "relay/RelayConfig.hpp"
#include "relay/RateLimiter.hpp"
#include "relay/RelayServer.hpp"

#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>

using namespace lumora::relay;
using lumora::test::TempDir;
using lumora::test::writeText;
using namespace std::chrono_literals;

namespace {

// Holds a private key file and builds configurations that point to it. The directory lives as long
// as this object, so it must outlast each parse of its text. The key ends in a newline that
// parsing has to strip, as the tests compare with the bare "sk-key".
struct ConfigFiles {
    ConfigFiles() {
        writeText(dir / "key", "sk-key\n");
        ::chmod((dir / "key").c_str(), 0600);
    }
    // The overrides go in just before the closing brace and so must start with a comma. A member
    // given again there appears twice in the text, and the tests count on the later one winning.
    std::string text(const std::string &overrides = "") const {
        return R"({"app_secret": "0123456789abcdefXYZ", "upstream_base_url": "https://api.example.com",
                   "upstream_key_file": ")" +
               (dir / "key").string() +
               R"(", "models": {"anthropic": "big", "anthropic-small": "small"},
                   "event_log": ")" +
               (dir / "events.jsonl").string() + "\"" + overrides + "}";
    }
    TempDir dir;
};

// An accepted configuration gives an empty string, which holds none of the expected fragments, so
// a missing refusal fails the caller's check.
std::string refusal(const std::string &text) {
    try {
        RelayConfig::parse(text);
    } catch (const RelayConfigError &e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(RelayConfig, ReadsTheFileWithDefaults) {
    ConfigFiles f;
    auto c = RelayConfig::parse(
        f.text(R"(, "limits": {"max_body_bytes": 1000, "requests_per_device_per_minute": 5})"));
    // Neither the address nor the port is in the text, so these two are the defaults.
    EXPECT_EQ(c.listenAddress, "127.0.0.1");
    EXPECT_EQ(c.port, 8787);
    EXPECT_EQ(c.upstreamKey, "sk-key");
    EXPECT_EQ(c.models.at("anthropic-small"), "small");
    EXPECT_EQ(c.maxBodyBytes, 1000u);
    EXPECT_EQ(c.chatLimits.perDevicePerMinute, 5);
}

TEST(RelayConfig, RefusesUnsafeOrIncompleteSettings) {
    ConfigFiles f;
    struct Case {
        std::string text;
        const char *says;
    } cases[] = {
        {"{", "not valid JSON"},
        {"[]", "must be a JSON object"},
        {R"({"app_secret": "0123456789abcdefXYZ"})", "missing or mistyped"},
        {f.text(R"(, "upstream_base_url": "http://api.example.com")"), "https"},
        {f.text(R"(, "models": {"anthropic": "big"})"), "anthropic-small"},
        {f.text(R"(, "app_secret": "short")"), "at least 16"},
    };
    for (const auto &c : cases)
        EXPECT_NE(refusal(c.text).find(c.says), std::string::npos) << c.text << " -> " << refusal(c.text);

    // The README's examples left as written: the relay must not start and forward to a model
    // named "<...>", or accept a secret or webhook secret everyone can read.
    const struct {
        // Each value would get past the other checks. The app secret with its spaces is 18
        // characters, above the minimum of 16, so only the placeholder check can refuse it. The
        // phone row names files that do not exist, yet the placeholder must be what is reported.
        std::string text;
        const char *says;
    } placeholders[] = {
        {f.text(
             R"(, "models": {"anthropic": "<upstream id of the large model>", "anthropic-small": "small"})"),
         "\"models.anthropic\" still holds a placeholder from the README; put there the id of a model as "
         "your upstream provider's list of models names it"},
        {f.text(R"(, "app_secret": " <the app secret> ")"), "\"app_secret\" still holds a placeholder"},
        {f.text(R"(, "phone": {"line": "+14155550199", "provider_url": "https://texting.example/api",
                     "provider_key_file": "/nowhere", "webhook_secret": "<a long random text>",
                     "state": "/nowhere.sqlite"})"),
         "\"phone.webhook_secret\" still holds a placeholder"},
    };
    for (const auto &c : placeholders) {
        const auto message = refusal(c.text);
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        EXPECT_EQ(message.find("<"), std::string::npos) << "the value is not repeated: " << message;
    }

    // A secret whose closing quote was forgotten is not repeated in the refusal.
    auto unclosed = refusal("{\"app_secret\": \"0123456789abcdefXYZ\n}");
    // A parser's own error message may quote the text it stopped at, which here is the secret, so
    // both the wording and the absence of the digits are checked.
    EXPECT_NE(unclosed.find("not valid JSON"), std::string::npos) << unclosed;
    EXPECT_EQ(unclosed.find("0123456789"), std::string::npos) << unclosed;

    ::chmod((f.dir / "key").c_str(), 0644);
    // The text is unchanged and valid; only the mode of the key file differs. The message must
    // name the file, the mode found and the command that puts it right.
    auto message = refusal(f.text());
    EXPECT_NE(message.find("provider key file"), std::string::npos) << message;
    EXPECT_NE(message.find("mode 0644"), std::string::npos) << message;
    EXPECT_NE(message.find("chmod 600"), std::string::npos) << message;
}

TEST(RelayConfig, TheExecutableRefusesAKeyFileOthersCanRead) {
    auto binary = std::filesystem::path(LUMORA_BIN_DIR) / "lumora-relay";
    if (!std::filesystem::exists(binary)) GTEST_SKIP() << "lumora-relay is not built in " << LUMORA_BIN_DIR;
    ConfigFiles f;
    ::chmod((f.dir / "key").c_str(), 0644);
    // The configuration file is itself private, so that the key file is the only reason left to
    // refuse.
    writeText(f.dir / "config.json", f.text());
    ::chmod((f.dir / "config.json").c_str(), 0600);
    // The redirection is needed because popen reads only standard output.
    std::string command =
        "'" + binary.string() + "' --config '" + (f.dir / "config.json").string() + "' 2>&1";
    FILE *p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string output;
    char buffer[512];
    // Reads until fread returns 0 at the end of the output, so the program is not left blocked on
    // a full pipe when pclose waits for it.
    while (auto n = std::fread(buffer, 1, sizeof buffer, p))
        output.append(buffer, n);
    int status = ::pclose(p);
    // pclose returns a wait status, not an exit code. A shell that could not find the program
    // would give 127, so 1 means the relay itself refused.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(output.find("refusing to start"), std::string::npos) << output;
    EXPECT_NE(output.find("open to other users (mode 0644)"), std::string::npos) << output;
}

// Read access for the group alone is enough to be refused. The same file loads once its mode is
// 0600, which shows that its content was not the cause.
TEST(RelayConfig, ConfigFileItselfMustBePrivate) {
    ConfigFiles f;
    writeText(f.dir / "config.json", f.text());
    ::chmod((f.dir / "config.json").c_str(), 0640);
    EXPECT_THROW(RelayConfig::load(f.dir / "config.json"), RelayConfigError);
    ::chmod((f.dir / "config.json").c_str(), 0600);
    EXPECT_EQ(RelayConfig::load(f.dir / "config.json").upstreamKey, "sk-key");
}

TEST(RelayPieces, SecretComparisonAndDeviceLimit) {
    EXPECT_TRUE(constantTimeEquals("secret", "secret"));
    EXPECT_FALSE(constantTimeEquals("secret", "secreT"));
    EXPECT_FALSE(constantTimeEquals("secret", "secret-longer"));
    EXPECT_FALSE(constantTimeEquals("", "secret"));

    // Times are passed in, so a minute passes without sleeping. With a limit of 2, the requests at
    // 0 s and 1 s fill the window. At 60 s the first has left it and one more fits, and the next
    // is refused because 1 s and 60 s fill it again. The refused tries at 2 s and 59 s must not
    // count, or the one at 60 s would fail too.
    RateLimiter limiter(2);
    auto t0 = RateLimiter::Clock::now();
    EXPECT_TRUE(limiter.admit("a", t0));
    EXPECT_TRUE(limiter.admit("a", t0 + 1s));
    EXPECT_FALSE(limiter.admit("a", t0 + 2s));
    EXPECT_TRUE(limiter.admit("b", t0 + 2s)) << "limits are per device";
    EXPECT_FALSE(limiter.admit("a", t0 + 59s));
    EXPECT_TRUE(limiter.admit("a", t0 + 60s)) << "the oldest request has left the window";
    EXPECT_FALSE(limiter.admit("a", t0 + 60s));
}
