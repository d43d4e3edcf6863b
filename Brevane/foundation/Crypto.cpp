/*
 * Wraps OpenSSL's signing, key agreement, key derivation and authenticated encryption as functions
 * on byte strings, and builds sealed messages from them. seal makes a one-time X25519 key, sealKey
 * turns the secret shared with the recipient into an AES key, and aesGcmSeal encrypts under it.
 * open derives the same key from the recipient's private key and the one-time public key in the
 * message. Failures come back as an empty optional or false, while randomBytes throws. The
 * functions share no mutable state.
 */
#include "Brevane/foundation/Crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace brevane::crypto {

namespace {

// These deleters let unique_ptr own the OpenSSL handles, so that the many early returns below
// release them.
struct KeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
struct MdFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
struct CipherFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
struct KdfFree {
    void operator()(EVP_KDF *k) const { EVP_KDF_free(k); }
};
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX *c) const { EVP_KDF_CTX_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

const auto *bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char *>(s.data()); }
auto *bytesOf(std::string &s) { return reinterpret_cast<unsigned char *>(s.data()); }

// The type selects Ed25519 or X25519. A wrong length gives a null key, which callers must test
// for.
Key privateKey(int type, std::string_view raw) {
    if (raw.size() != kKeyBytes) return nullptr;
    return Key(EVP_PKEY_new_raw_private_key(type, nullptr, bytesOf(raw), raw.size()));
}

Key publicKey(int type, std::string_view raw) {
    if (raw.size() != kKeyBytes) return nullptr;
    return Key(EVP_PKEY_new_raw_public_key(type, nullptr, bytesOf(raw), raw.size()));
}

// Accepts a null key, so callers can pass on the result of privateKey unchecked.
std::optional<std::string> rawPublic(const Key &key) {
    if (!key) return std::nullopt;
    std::string out(kKeyBytes, '\0');
    std::size_t len = out.size();
    // len goes in as the buffer's size and comes back as the number of bytes written, so a key of
    // another length is refused.
    if (EVP_PKEY_get_raw_public_key(key.get(), bytesOf(out), &len) != 1 || len != kKeyBytes)
        return std::nullopt;
    return out;
}

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for anything outside the alphabet, '=' included; fromBase64 relies on that to refuse
// misplaced padding.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

std::string base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The step through unsigned char stops a byte of 0x80 or more from being sign-extended
        // into the bits of its neighbours.
        auto n = (static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16) |
                 (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // One or two bytes may be left. The single byte "M" (0x4D) fills n with 0x4D0000, whose top
    // sextets are 19 and 16, so the result is "TQ==".
    const auto rest = bytes.size() - i;
    if (rest > 0) {
        unsigned n = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) n |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Strict decoding: line breaks, spaces and missing padding are refused, and empty text decodes to
// an empty string.
std::optional<std::string> fromBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        unsigned n = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            // Only the counted '=' at the very end are read as zero bits. An '=' anywhere else
            // reaches sextet and fails.
            const bool pad = last && j >= 4 - padding;
            const int v = pad ? 0 : sextet(text[i + j]);
            if (v < 0) return std::nullopt;
            n = (n << 6) | static_cast<unsigned>(v);
        }
        out += static_cast<char>((n >> 16) & 0xFF);
        // Padding shortens the last group: "TQ==" gives 0x4D0000 and yields one byte. "TR==" gives
        // 0x4D1000, and its leftover bits make the check below refuse it.
        if (!last || padding < 2) out += static_cast<char>((n >> 8) & 0xFF);
        if (!last || padding < 1) out += static_cast<char>(n & 0xFF);
        // Bits that padding leaves over must be zero, so each byte string has one spelling.
        if (last && ((padding == 1 && (n & 0xFF) != 0) || (padding == 2 && (n & 0xFFFF) != 0)))
            return std::nullopt;
    }
    return out;
}

// Throws when the generator fails, so a caller never receives the zero-filled buffer as if it were
// random. A count of 0 returns an empty string without calling OpenSSL.
std::string randomBytes(std::size_t count) {
    std::string out(count, '\0');
    if (count > 0 && RAND_bytes(bytesOf(out), static_cast<int>(count)) != 1)
        throw std::runtime_error("the random generator failed");
    return out;
}

std::optional<std::string> ed25519PublicKey(std::string_view key) {
    return rawPublic(privateKey(EVP_PKEY_ED25519, key));
}

// No digest is named because Ed25519 does its own hashing, and the message has to be passed whole
// in one call. The same key and message give the same signature.
std::optional<std::string> ed25519Sign(std::string_view key, std::string_view message) {
    auto pkey = privateKey(EVP_PKEY_ED25519, key);
    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return std::nullopt;
    std::string signature(kSignatureBytes, '\0');
    std::size_t len = signature.size();
    if (EVP_DigestSign(ctx.get(), bytesOf(signature), &len, bytesOf(message), message.size()) != 1 ||
        len != kSignatureBytes)
        return std::nullopt;
    return signature;
}

// A malformed key, a signature of the wrong length and a mismatch all return false, so the caller
// cannot tell them apart.
bool ed25519Verify(std::string_view key, std::string_view message, std::string_view signature) {
    auto pkey = publicKey(EVP_PKEY_ED25519, key);
    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx || signature.size() != kSignatureBytes ||
        EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Compared with 1 explicitly, since OpenSSL may report errors with other nonzero values that
    // would convert to true.
    return EVP_DigestVerify(ctx.get(), bytesOf(signature), signature.size(), bytesOf(message),
                            message.size()) == 1;
}

std::optional<std::string> x25519PublicKey(std::string_view key) {
    return rawPublic(privateKey(EVP_PKEY_X25519, key));
}

// Either side gets the same secret from its own private key and the other's public key. sealKey
// passes the result through HKDF before using it as a key.
std::optional<std::string> x25519(std::string_view key, std::string_view peer) {
    auto own = privateKey(EVP_PKEY_X25519, key);
    auto other = publicKey(EVP_PKEY_X25519, peer);
    if (!own || !other) return std::nullopt;
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), other.get()) != 1)
        return std::nullopt;
    std::string secret(kKeyBytes, '\0');
    std::size_t len = secret.size();
    // OpenSSL itself fails on an all-zero result; the check below holds whatever the version does.
    if (EVP_PKEY_derive(ctx.get(), bytesOf(secret), &len) != 1 || len != kKeyBytes) return std::nullopt;
    const std::string zero(kKeyBytes, '\0');
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so its timing does not depend
    // on the secret.
    if (CRYPTO_memcmp(secret.data(), zero.data(), kKeyBytes) == 0) return std::nullopt;
    return secret;
}

// Derives `length` bytes that depend on the secret, the salt and the info alike; changing one of
// them gives unrelated output, and equal inputs give equal output.
std::optional<std::string> hkdfSha256(std::string_view secret, std::string_view salt, std::string_view info,
                                      std::size_t length) {
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf) return std::nullopt;
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) return std::nullopt;
    std::string digest = "SHA256";
    // OpenSSL takes non-const pointers but only reads these buffers.
    std::string s(secret), sa(salt), in(info);
    // The parameters hold pointers, not copies, so digest, s, sa and in must live until
    // EVP_KDF_derive returns. Size 0 for the digest name makes OpenSSL measure the string, and the
    // end entry terminates the list.
    std::array<OSSL_PARAM, 5> params{
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest.data(), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, s.data(), s.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, sa.data(), sa.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, in.data(), in.size()),
        OSSL_PARAM_construct_end(),
    };
    std::string out(length, '\0');
    if (EVP_KDF_derive(ctx.get(), bytesOf(out), out.size(), params.data()) != 1) return std::nullopt;
    return out;
}

// Returns the ciphertext followed by the tag. GCM does not pad, so the result is kTagBytes longer
// than the plaintext. A nonce must not be used twice with one key, and keeping to that is the
// caller's task.
std::optional<std::string> aesGcmSeal(std::string_view key, std::string_view nonce,
                                      std::string_view plaintext) {
    // OpenSSL gets bare pointers for key and nonce and would read past the end of shorter strings,
    // so the lengths are checked first.
    if (key.size() != kKeyBytes || nonce.size() != kNonceBytes) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key), bytesOf(nonce)) != 1)
        return std::nullopt;
    std::string out(plaintext.size() + kTagBytes, '\0');
    int len = 0, tail = 0;
    // The order matters: the tag exists only after the final step, and it is written right behind
    // the ciphertext.
    if (EVP_EncryptUpdate(ctx.get(), bytesOf(out), &len, bytesOf(plaintext),
                          static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), bytesOf(out) + len, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                            bytesOf(out) + plaintext.size()) != 1)
        return std::nullopt;
    return out;
}

// Expects the layout aesGcmSeal writes. Input of exactly kTagBytes is accepted and stands for an
// empty plaintext.
std::optional<std::string> aesGcmOpen(std::string_view key, std::string_view nonce, std::string_view sealed) {
    if (key.size() != kKeyBytes || nonce.size() != kNonceBytes || sealed.size() < kTagBytes)
        return std::nullopt;
    const auto length = sealed.size() - kTagBytes;
    // Copied because the call that sets the tag takes a non-const pointer.
    std::string tag(sealed.substr(length));
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key), bytesOf(nonce)) != 1)
        return std::nullopt;
    std::string out(length, '\0');
    int len = 0, tail = 0;
    // The tag must be set before the final step, which compares it. Until that succeeds the
    // decrypted bytes are unverified, so they are not returned on failure.
    if (EVP_DecryptUpdate(ctx.get(), bytesOf(out), &len, bytesOf(sealed), static_cast<int>(length)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), bytesOf(out) + len, &tail) != 1)
        return std::nullopt;
    return out;
}

namespace {

// Used by both directions: seal passes the one-time private key with the recipient's public key,
// open the recipient's private key with the one-time public key. The sender is the HKDF salt, so
// opening with another sender derives a different key and fails at the tag.
std::optional<std::string> sealKey(std::string_view privateKey, std::string_view peer,
                                   std::string_view sender) {
    auto secret = x25519(privateKey, peer);
    if (!secret) return std::nullopt;
    return hkdfSha256(*secret, sender, kSealLabel, kKeyBytes);
}

} // namespace

std::optional<Sealed> seal(std::string_view recipient, std::string_view sender, std::string_view plaintext,
                           std::optional<std::string_view> ephemeralPrivateKey,
                           std::optional<std::string_view> nonce) {
    // Random values are the default, giving each message its own key. A caller who supplies both
    // the key and the nonce gets repeatable output and must not reuse the pair for another
    // message.
    const std::string eph = ephemeralPrivateKey ? std::string(*ephemeralPrivateKey) : randomBytes(kKeyBytes);
    const std::string iv = nonce ? std::string(*nonce) : randomBytes(kNonceBytes);
    auto ephPublic = x25519PublicKey(eph);
    auto key = sealKey(eph, recipient, sender);
    // Wrong lengths surface here as empty results of the key functions; a wrong nonce length is
    // caught by aesGcmSeal.
    if (!ephPublic || !key) return std::nullopt;
    auto data = aesGcmSeal(*key, iv, plaintext);
    if (!data) return std::nullopt;
    // The public half of the one-time key and the nonce travel unencrypted, as the recipient needs
    // both to derive the key and decrypt.
    return Sealed{base64(*ephPublic), base64(iv), base64(*data)};
}

std::optional<std::string> open(std::string_view recipientPrivateKey, const Sealed &sealed,
                                std::string_view sender) {
    auto eph = fromBase64(sealed.eph);
    auto nonce = fromBase64(sealed.nonce);
    auto data = fromBase64(sealed.data);
    // Stricter than aesGcmOpen: data that holds nothing beyond a tag is refused. The length of eph
    // is not tested here because sealKey fails on a wrong one.
    if (!eph || !nonce || !data || data->size() <= kTagBytes || nonce->size() != kNonceBytes)
        return std::nullopt;
    auto key = sealKey(recipientPrivateKey, *eph, sender);
    if (!key) return std::nullopt;
    return aesGcmOpen(*key, *nonce, *data);
}

} // namespace brevane::crypto
