/*
 * Pins the encoding, signing, key agreement, key derivation and sealing functions to known
 * answers, then feeds them altered, short or malformed input. Keys are decoded from hex once and
 * shared by the tests, and results are turned back into hex for readable comparisons. A refusal
 * shows as an empty result or false, not as an exception. Sealing is repeatable only when the test
 * supplies the ephemeral key and nonce, which is how the fixed answer and the altered boxes are
 * made.
 */
#include "Brevane/foundation/Crypto.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevane::crypto {
namespace {

// Reads two digits per byte; the i + 1 bound drops an odd last digit, so "abc" would give the
// single byte 0xab.
std::string unhex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // The bytes must be unsigned here: as a signed char, 0xff would be -1, and shifting it would
    // index before the table.
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// RFC 8032 section 7.1, test 1.
const std::string kEdSecret = unhex("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f");
// RFC 7748 section 6.1.
const std::string kAlice = unhex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
const std::string kBob = unhex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
const std::string kBobPublic = unhex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
// Twelve bytes, the usual AES-GCM nonce size. Repeating it is fine for fixed answers only, since
// GCM must not use a nonce twice under one key.
const std::string kNonce = unhex("000102030405060708090a0b");

TEST(Crypto, Base64RoundTripsAndRefusesAnythingButTheStrictForm) {
    // Lengths zero to six cover all three padding cases: none, one and two equals signs.
    for (std::string bytes : {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\xff\x00\xfe"}) {
        SCOPED_TRACE(hex(bytes));
        EXPECT_EQ(fromBase64(base64(bytes)), bytes);
    }
    EXPECT_EQ(base64("foobar"), "Zm9vYmFy");
    EXPECT_EQ(base64("fooba"), "Zm9vYmE=");
    // Besides missing padding, whitespace, inner padding and the URL alphabet, leftover bits are
    // refused: "Zh==" would give the same byte as "Zg==", since h is 33 and g is 32 and the last
    // four bits are unused. Each byte string thus has one accepted spelling.
    for (const char *bad : {"Zm9vYmE", "Zm9v YmFy", "Zm9vYmFy\n", "Zm9vYm==", "Zm9=YmFy", "Zm9vYmF-",
                            "Zm9vYmF_", "Zg=", "Zh==", "Zm9vYmF="}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(fromBase64(bad));
    }
}

TEST(Crypto, Ed25519MatchesRfc8032AndRejectsAlteredInput) {
    const auto publicKey = ed25519PublicKey(kEdSecret);
    ASSERT_TRUE(publicKey);
    EXPECT_EQ(hex(*publicKey), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const auto signature = ed25519Sign(kEdSecret, "");
    ASSERT_TRUE(signature);
    EXPECT_EQ(hex(*signature),
              "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3"
              "9701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    EXPECT_TRUE(ed25519Verify(*publicKey, "", *signature));
    // One flipped bit, another message and a 31-byte key must each fail verification on their own.
    auto flipped = *signature;
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    EXPECT_FALSE(ed25519Verify(*publicKey, "", flipped));
    EXPECT_FALSE(ed25519Verify(*publicKey, "x", *signature));
    EXPECT_FALSE(ed25519Verify(publicKey->substr(1), "", *signature));
    EXPECT_FALSE(ed25519Sign(kEdSecret.substr(1), ""));
}

TEST(Crypto, X25519MatchesRfc7748AndRefusesSmallOrderKeys) {
    EXPECT_EQ(hex(*x25519PublicKey(kAlice)),
              "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(x25519PublicKey(kBob), kBobPublic);
    const auto shared = x25519(kAlice, kBobPublic);
    ASSERT_TRUE(shared);
    EXPECT_EQ(hex(*shared), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    // Each side combines its own private key with the other's public key and must reach the same
    // secret.
    EXPECT_EQ(x25519(kBob, *x25519PublicKey(kAlice)), shared);
    // u = 0 and u = 1 are of small order: every private key agrees on zero with them.
    std::string one(kKeyBytes, '\0');
    // The coordinate is little-endian, so a 1 in the first byte encodes u = 1.
    one[0] = 1;
    for (const auto &peer : {std::string(kKeyBytes, '\0'), one}) {
        SCOPED_TRACE(hex(peer));
        EXPECT_FALSE(x25519(kAlice, peer));
    }
}

TEST(Crypto, HkdfMatchesRfc5869CaseOne) {
    // The 42 bytes asked for exceed one 32-byte SHA-256 block, so the expansion needs a second
    // round, of which 10 bytes are kept.
    const auto okm = hkdfSha256(std::string(22, '\x0b'), unhex("000102030405060708090a0b0c"),
                                unhex("f0f1f2f3f4f5f6f7f8f9"), 42);
    ASSERT_TRUE(okm);
    EXPECT_EQ(hex(*okm),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
}

TEST(Crypto, SealMatchesTheKnownAnswerAndOpensForTheRecipientOnly) {
    // kAlice serves as the ephemeral private key here, so its public half must come back as eph.
    // The data holds 32 bytes: 16 of text and a 16-byte tag.
    const auto sealed = seal(kBobPublic, "+14155550100", "Hi from my phone", kAlice, kNonce);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->eph, base64(*x25519PublicKey(kAlice)));
    EXPECT_EQ(sealed->nonce, "AAECAwQFBgcICQoL");
    EXPECT_EQ(sealed->data, "nHNUTlZ3bCcBevYIDddTjwCCj2hF1dr68OUjyJAnS0w=");
    EXPECT_EQ(open(kBob, *sealed, "+14155550100"), "Hi from my phone");

    // Without a given key and nonce a different ephemeral key is used, yet the same recipient can
    // still open the box.
    const auto fresh = seal(kBobPublic, "+14155550100", "Hi from my phone");
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->eph, sealed->eph);
    EXPECT_EQ(open(kBob, *fresh, "+14155550100"), "Hi from my phone");
}

TEST(Crypto, OpenGivesNothingForAlteredOrMalformedBoxes) {
    const auto good = *seal(kBobPublic, "+14155550100", "Hi from my phone", kAlice, kNonce);
    auto data = *fromBase64(good.data);
    auto flippedTag = data;
    // The tag ends the data, so changing the last byte spoils the tag and leaves the ciphertext as
    // it was.
    flippedTag.back() = static_cast<char>(flippedTag.back() ^ 1);
    struct Case {
        const char *name;
        Sealed sealed;
        std::string sender;
    };
    // Each case changes one thing in a box that otherwise opens. "other sender" leaves the box
    // intact, which shows that the sender is bound into it; "zero eph" is a small-order key; the
    // added space in "not base64" breaks the strict decoding.
    const Case cases[] = {
        {"tag only", {good.eph, good.nonce, base64(data.substr(data.size() - kTagBytes))}, "+14155550100"},
        {"flipped tag", {good.eph, good.nonce, base64(flippedTag)}, "+14155550100"},
        {"other sender", good, "+14155550101"},
        {"zero eph", {base64(std::string(kKeyBytes, '\0')), good.nonce, good.data}, "+14155550100"},
        {"11-byte nonce", {good.eph, base64(kNonce.substr(1)), good.data}, "+14155550100"},
        {"short eph", {base64(std::string(31, 'a')), good.nonce, good.data}, "+14155550100"},
        {"not base64", {good.eph, good.nonce, good.data + " "}, "+14155550100"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(open(kBob, c.sealed, c.sender));
    }
    EXPECT_FALSE(open(kAlice, good, "+14155550100"));
}

TEST(Crypto, AesGcmRefusesWrongSizes) {
    const std::string key(kKeyBytes, 'k');
    EXPECT_FALSE(aesGcmSeal(key.substr(1), kNonce, "x"));
    EXPECT_FALSE(aesGcmSeal(key, kNonce.substr(1), "x"));
    // Sealing an empty text still yields a tag, and opening it gives an empty string, which is a
    // success and differs from no result.
    EXPECT_EQ(aesGcmOpen(key, kNonce, *aesGcmSeal(key, kNonce, "")), "");
    // Five bytes cannot even hold the tag.
    EXPECT_FALSE(aesGcmOpen(key, kNonce, "short"));
}

} // namespace
} // namespace brevane::crypto
