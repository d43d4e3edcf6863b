#pragma once
// The primitives of the phone channel, over OpenSSL 3: strict base64, Ed25519 signatures and
// X25519 key agreement on raw 32-byte keys, HKDF-SHA-256, AES-256-GCM, and the seal that carries
// one text from the relay to one Mac. Byte strings travel as std::string. Pure functions,
// thread-safe; a failure of any step gives nullopt (or false), never a partial result.
#include <optional>
#include <string>
#include <string_view>

namespace brevane::crypto {

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
// HKDF info of the seal; relay and app must use the same 24 ASCII characters.
inline constexpr std::string_view kSealLabel = "lumora-kiv/phone-seal/v1";

// Standard alphabet with padding, no line breaks.
std::string base64(std::string_view bytes);
// Accepts only that form: no white space, no missing or stray padding, no other alphabet.
std::optional<std::string> fromBase64(std::string_view text);

// Cryptographically random bytes; throws std::runtime_error when the generator fails.
std::string randomBytes(std::size_t count);

// Ed25519 on raw keys: the public key of a private key, a 64-byte signature, its check.
std::optional<std::string> ed25519PublicKey(std::string_view privateKey);
std::optional<std::string> ed25519Sign(std::string_view privateKey, std::string_view message);
bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature);

// X25519 on raw keys. The shared secret is refused (nullopt) when it is all zero, which a
// small-order public key forces whatever the private key.
std::optional<std::string> x25519PublicKey(std::string_view privateKey);
std::optional<std::string> x25519(std::string_view privateKey, std::string_view peerPublicKey);

std::optional<std::string> hkdfSha256(std::string_view secret, std::string_view salt, std::string_view info,
                                      std::size_t length);

// AES-256-GCM without additional data: ciphertext followed by the 16-byte tag.
std::optional<std::string> aesGcmSeal(std::string_view key, std::string_view nonce,
                                      std::string_view plaintext);
std::optional<std::string> aesGcmOpen(std::string_view key, std::string_view nonce, std::string_view sealed);

// One sealed text as it travels: base64 of the sender's ephemeral X25519 public key, of the
// 12-byte nonce, and of the ciphertext with its tag.
struct Sealed {
    std::string eph;
    std::string nonce;
    std::string data;
};

// Seals to the recipient's X25519 public key: the key is HKDF-SHA-256 of the agreed secret with
// the sender's address as salt and kSealLabel as info. The ephemeral key and nonce are fresh
// unless given (known-answer tests).
std::optional<Sealed> seal(std::string_view recipientPublicKey, std::string_view sender,
                           std::string_view plaintext,
                           std::optional<std::string_view> ephemeralPrivateKey = std::nullopt,
                           std::optional<std::string_view> nonce = std::nullopt);
// The plaintext bytes, or nullopt for anything that does not open: bad base64, a nonce that is
// not 12 bytes, data without at least one byte before the tag, a zero shared secret, a wrong
// tag, key or sender.
std::optional<std::string> open(std::string_view recipientPrivateKey, const Sealed &sealed,
                                std::string_view sender);

} // namespace brevane::crypto
