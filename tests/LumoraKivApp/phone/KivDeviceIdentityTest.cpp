/*
 * Checks how the phone identity finds, creates, keeps and uses its two private keys: one signs
 * relay requests, the other opens texts sealed to it. The tests seed an in-memory keychain and
 * sometimes a legacy file, build the identity over a temporary directory, and then look at what it
 * returns, stores and logs. Keys are looked up on first use rather than at construction, so a test
 * may change the keychain between make() and keys(). Fixed RFC keys stand for a known stored
 * identity, which lets signatures be verified independently of the class.
 */
#include "LumoraKivApp/phone/KivDeviceIdentity.hpp"
#include "LumoraKivApp/platform/KeychainInMemory.hpp"

#include "tests/support/TestSupport.hpp"

#include "Brevane/foundation/Crypto.hpp"
#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace lumora {
namespace {

namespace crypto = brevane::crypto;
using nlohmann::json;

// Reads two digits at a time, so "9d" becomes the byte 157. An odd last digit is dropped, and
// std::stoi throws on a pair that does not start with a hex digit.
std::string unhex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// RFC 8032 test 1 signs; RFC 7748's Bob opens.
const std::string kSigning = unhex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const std::string kEncryption = unhex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
const std::string kService = "app.lumora.kiv.phone-channel.app.lumora.kiv";

// The exact text of the keychain item. The tests compare it byte for byte, so compact dump()
// output and nlohmann's sorted keys ("encryption" before "signing") are part of the expected form.
std::string storedJSON(const std::string &signing, const std::string &encryption) {
    return json{{"signing", crypto::base64(signing)}, {"encryption", crypto::base64(encryption)}}.dump();
}

// The identity's clock closure reads now through this, and the log is handed over by address, so
// the env must outlive each identity it makes. dir is declared before log because log is built
// from its path.
struct IdentityEnv {
    explicit IdentityEnv(double clock = 1700000000.9) : now(clock) {}
    KivDeviceIdentity make(const std::string &bundle = "app.lumora.kiv") {
        return KivDeviceIdentity(keychain, dir.path(), bundle, &log, [this] { return now; });
    }
    std::vector<json> logLines() {
        // Flushing first makes lines that are still queued reach the file before it is read.
        log.flush();
        std::vector<json> out;
        // No line noted, no file.
        auto text = brevane::files::readFile(dir / "agent-log.jsonl").value_or("");
        for (const auto &line : brevane::text::split(text, "\n"))
            if (!line.empty()) out.push_back(json::parse(line));
        return out;
    }
    test::TempDir dir;
    KeychainInMemory keychain;
    KivAgentLog log{dir.path()};
    double now;
};

// Whether the headers' signature holds over timestamp, nonce, path and body.
bool signs(const brevane::net::HttpHeaders &headers, const std::string &path, const std::string &body) {
    // The size check comes first because the later operands index the headers. They are taken by
    // position (timestamp, nonce, signature), and a signature that is not base64 is verified as an
    // empty string.
    return headers.size() == 3 &&
           crypto::ed25519Verify(*crypto::ed25519PublicKey(kSigning),
                                 headers[0].second + "\n" + headers[1].second + "\n" + path + "\n" + body,
                                 crypto::fromBase64(headers[2].second).value_or(""));
}

TEST(KivDeviceIdentity, SignsWholeSecondsANonceThePathAndTheBody) {
    IdentityEnv env;
    env.keychain.save(kService, "device-identity", storedJSON(kSigning, kEncryption));
    auto identity = env.make();
    auto headers = identity.signatureHeaders("/v1/sendblue/pull", R"({"wait_ms":20000})");
    ASSERT_TRUE(headers);
    ASSERT_EQ(headers->size(), 3u);
    // The clock reads 1700000000.9, so this tells truncation from rounding, which would give
    // 1700000001.
    EXPECT_EQ((*headers)[0], std::make_pair(std::string("x-lumora-timestamp"), std::string("1700000000")));
    EXPECT_EQ((*headers)[1].first, "x-lumora-nonce");
    // 32 lowercase hex digits, which is 16 bytes of nonce.
    EXPECT_EQ((*headers)[1].second.size(), 32u);
    EXPECT_EQ((*headers)[1].second.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ((*headers)[2].first, "x-lumora-signature");
    EXPECT_TRUE(signs(*headers, "/v1/sendblue/pull", R"({"wait_ms":20000})"));
    // One added space leaves the JSON's meaning alone but breaks the signature: it covers the
    // body's bytes, so a caller must send exactly the string it had signed.
    EXPECT_FALSE(signs(*headers, "/v1/sendblue/pull", R"({"wait_ms": 20000})"));

    // With an empty body the signed message still ends in the newline that follows the path.
    auto empty = identity.signatureHeaders("/v1/sendblue/unpair", "");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(signs(*empty, "/v1/sendblue/unpair", ""));
}

TEST(KivDeviceIdentity, EqualRequestsInOneSecondNeverSignTheSameBytes) {
    IdentityEnv env; // its clock stands still
    env.keychain.save(kService, "device-identity", storedJSON(kSigning, kEncryption));
    auto identity = env.make();
    // Ed25519 is deterministic: the same key and message give the same signature. Timestamp, path
    // and body are equal in all rounds, so only a new nonce can keep these sets growing to 100.
    std::set<std::string> nonces, signatures;
    for (int i = 0; i < 100; ++i) {
        auto headers = identity.signatureHeaders("/v1/sendblue/send", R"({"typing":true})");
        ASSERT_TRUE(headers);
        EXPECT_EQ((*headers)[0].second, "1700000000");
        EXPECT_TRUE(signs(*headers, "/v1/sendblue/send", R"({"typing":true})"));
        nonces.insert((*headers)[1].second);
        signatures.insert((*headers)[2].second);
    }
    EXPECT_EQ(nonces.size(), 100u);
    EXPECT_EQ(signatures.size(), 100u);
}

// A readable item wins over the legacy file, and an item that does not parse gives way to it. An
// item that parses but holds a 31-byte signing key is replaced by fresh keys instead, and the
// legacy file stays where it is.
TEST(KivDeviceIdentity, FindsMovesOrMakesTheKeys) {
    // Random keys that differ from the RFC pair, so the signing key alone tells which source was
    // used.
    const std::string otherSigning = crypto::randomBytes(32), otherEncryption = crypto::randomBytes(32);
    struct Case {
        const char *name;
        std::optional<std::string> item; // in the keyring before
        std::optional<std::string> legacy;
        // expected
        const char *keys; // "item", "legacy" or "fresh"
        // The legacy file goes away only when its keys were the ones taken over.
        bool legacyRemains;
        bool movedLine;
    } cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, "fresh", false, false},
        {"legacy file only", std::nullopt, storedJSON(otherSigning, otherEncryption), "legacy", false, true},
        {"item beside a legacy file", storedJSON(kSigning, kEncryption),
         storedJSON(otherSigning, otherEncryption), "item", true, false},
        {"item that is not the stored form", std::string("not json"),
         storedJSON(otherSigning, otherEncryption), "legacy", false, true},
        {"item whose signing key is no key", storedJSON(std::string(31, 'x'), kEncryption),
         storedJSON(otherSigning, otherEncryption), "fresh", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        IdentityEnv env;
        if (c.item) env.keychain.save(kService, "device-identity", *c.item);
        const auto legacy = env.dir / "device-identity.json";
        if (c.legacy) test::writeText(legacy, *c.legacy);
        auto identity = env.make();
        auto keys = identity.keys();
        ASSERT_TRUE(keys);
        // "fresh" is found by elimination: the key matches neither of the two known ones.
        const std::string which = keys->signing == kSigning       ? "item"
                                  : keys->signing == otherSigning ? "legacy"
                                                                  : "fresh";
        EXPECT_EQ(which, c.keys);
        // Whatever the source, the keychain ends up holding exactly the keys that were returned.
        EXPECT_EQ(env.keychain.item(kService, "device-identity"),
                  storedJSON(keys->signing, keys->encryption));
        EXPECT_EQ(std::filesystem::exists(legacy), c.legacyRemains);
        auto lines = env.logLines();
        // Only the move is logged; making fresh keys or finding the item writes no line.
        EXPECT_EQ(lines.size(), c.movedLine ? 1u : 0u);
        if (c.movedLine && !lines.empty()) {
            EXPECT_EQ(lines[0]["detail"], "device identity moved to Keychain");
        }

        const int reads = env.keychain.reads();
        EXPECT_EQ(identity.keys()->signing, keys->signing);
        EXPECT_EQ(env.keychain.reads(), reads) << "the second call is served from memory";
    }
}

TEST(KivDeviceIdentity, ALockedKeyringGivesNoKeysAndKeepsItsItem) {
    IdentityEnv env;
    env.keychain.save(kService, "device-identity", storedJSON(kSigning, kEncryption));
    env.keychain.setLocked(true);
    auto identity = env.make();
    EXPECT_FALSE(identity.keys());
    EXPECT_FALSE(identity.signatureHeaders("/v1/sendblue/pull", "{}"));
    // The one save is the test's own seeding above. A second would mean that fresh keys had
    // overwritten an identity that was merely unreadable for the moment.
    EXPECT_EQ(env.keychain.saves(), 1);
    EXPECT_FALSE(std::filesystem::exists(env.dir / "device-identity.json"));
    env.keychain.setLocked(false);
    // The same object succeeds after unlocking, so the earlier failure was not remembered.
    EXPECT_EQ(identity.keys()->signing, kSigning);
}

// Keys that exist only in memory would be lost at the next start, so a failed save yields no keys
// at all. The next call tries again and returns keys once they are stored.
TEST(KivDeviceIdentity, KeysThatCannotBeSavedAreNotUsed) {
    IdentityEnv env;
    env.keychain.setRefusingSaves(true);
    auto identity = env.make();
    EXPECT_FALSE(identity.keys());
    auto lines = env.logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["kind"], "persist_error");
    EXPECT_EQ(lines[0]["detail"], "device-identity: keychain save failed");
    env.keychain.setRefusingSaves(false);
    auto keys = identity.keys();
    ASSERT_TRUE(keys);
    EXPECT_EQ(env.keychain.item(kService, "device-identity"), storedJSON(keys->signing, keys->encryption));
}

TEST(KivDeviceIdentity, NamesItsItemAfterTheBundle) {
    EXPECT_EQ(KivDeviceIdentity::keychainService("app.lumora.kiv"), kService);
    // An empty bundle identifier still gives a usable name, ending in "unknown".
    EXPECT_EQ(KivDeviceIdentity::keychainService(""), "app.lumora.kiv.phone-channel.unknown");
}

TEST(KivDeviceIdentity, OpensTextsSealedToItsKeyAsUtf8Only) {
    IdentityEnv env;
    env.keychain.save(kService, "device-identity", storedJSON(kSigning, kEncryption));
    auto identity = env.make();
    const auto bob = *crypto::x25519PublicKey(kEncryption);
    // The phone number is bound into the sealed text: opening with ...0101 what was sealed for
    // ...0100 fails, though key, nonce and data are right.
    auto sealed = *crypto::seal(bob, "+14155550100", "Hi from my phone");
    EXPECT_EQ(identity.unseal(sealed.eph, sealed.nonce, sealed.data, "+14155550100"), "Hi from my phone");
    EXPECT_FALSE(identity.unseal(sealed.eph, sealed.nonce, sealed.data, "+14155550101"));
    // These two bytes decrypt correctly but are not valid UTF-8, so unseal returns nothing rather
    // than broken text.
    auto notText = *crypto::seal(bob, "+14155550100", "\xff\xfe");
    EXPECT_FALSE(identity.unseal(notText.eph, notText.nonce, notText.data, "+14155550100"));
}

} // namespace
} // namespace lumora
