/*
 * Finds or makes the two private keys of the phone channel, then signs request headers and opens
 * sealed texts with them. Both uses begin at keys(), which tries the cached pair, the keychain
 * item, the legacy file and last a fresh pair, all under m_mutex. Signing and opening then work on
 * a copy, after the lock is released. The JSON of base64 strings that keychainSave writes is the
 * form decodeStored reads back, from the keychain and from the legacy file alike.
 */
#include "LumoraKivApp/phone/KivDeviceIdentity.hpp"

#include "Brevane/foundation/Crypto.hpp"
#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Text.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>

namespace lumora {

namespace crypto = brevane::crypto;
using nlohmann::json;

namespace {

double systemNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// 1700000000.9 becomes 1700000000: the fraction is cut, not rounded, so the stamp does not run
// ahead of the clock.
std::int64_t wholeSeconds(double t) { return static_cast<std::int64_t>(std::trunc(t)); }

// Each random byte gives two digits, high half first: 0xA7 becomes "a7", so 16 bytes make 32
// digits.
std::string freshNonce() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char c : crypto::randomBytes(16)) {
        // char may be signed. Without the cast 0xA7 would be negative, and the shift would index
        // outside the digit table.
        const auto byte = static_cast<unsigned char>(c);
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
    }
    return out;
}

} // namespace

// An empty clock falls back to systemNow, so m_now can be called without a check.
KivDeviceIdentity::KivDeviceIdentity(Keychain &keychain, std::filesystem::path supportFolder,
                                     const std::string &bundleIdentifier, KivAgentLog *log, Clock now)
    : m_keychain(keychain), m_supportFolder(std::move(supportFolder)),
      m_service(keychainService(bundleIdentifier)), m_log(log),
      m_now(now ? std::move(now) : Clock(systemNow)) {}

std::string KivDeviceIdentity::keychainService(const std::string &bundleIdentifier) {
    return "app.lumora.kiv.phone-channel." +
           (bundleIdentifier.empty() ? std::string("unknown") : bundleIdentifier);
}

std::optional<KivDeviceIdentity::Stored> KivDeviceIdentity::decodeStored(const std::string &text) {
    // Exceptions are off for this parse: broken text gives a discarded value, which is not an
    // object and so ends as no pair.
    const auto value = json::parse(text, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    auto field = [&](const char *key) -> std::optional<std::string> {
        auto it = value.find(key);
        if (it == value.end() || !it->is_string()) return std::nullopt;
        return crypto::fromBase64(it->get<std::string>());
    };
    // Text that is not base64 makes it no stored pair at all, as a missing key does.
    auto signing = field("signing");
    auto encryption = field("encryption");
    if (!signing || !encryption) return std::nullopt;
    return Stored{*signing, *encryption};
}

// Deriving the public halves is the test of the private ones. The derived keys are dropped and
// only the stored bytes go on.
std::optional<KivDeviceIdentity::Keys> KivDeviceIdentity::decoded(const Stored &stored) {
    if (!crypto::ed25519PublicKey(stored.signing) || !crypto::x25519PublicKey(stored.encryption))
        return std::nullopt;
    return Keys{stored.signing, stored.encryption};
}

bool KivDeviceIdentity::keychainSave(const Stored &stored) {
    const auto text =
        json{{"signing", crypto::base64(stored.signing)}, {"encryption", crypto::base64(stored.encryption)}}
            .dump();
    return m_keychain.save(m_service, kKeychainAccount, text);
}

std::optional<KivDeviceIdentity::Stored> KivDeviceIdentity::migratedFromFile() {
    const auto file = supportURL(kLegacyFile);
    auto bytes = brevane::files::readFile(file);
    if (!bytes) return std::nullopt;
    auto stored = decodeStored(*bytes);
    if (!stored) return std::nullopt;
    // The file goes only once the keychain holds the pair. If the save fails, the pair is still
    // used and the file stays for a later try.
    if (keychainSave(*stored)) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        if (m_log) m_log->note("phone_channel", "device identity moved to Keychain");
    }
    return stored;
}

std::optional<KivDeviceIdentity::Keys> KivDeviceIdentity::keys() {
    // Held over the whole search, so two threads asking at first use cannot each make a pair and
    // overwrite the other's.
    std::lock_guard lock(m_mutex);
    if (m_cached) return m_cached;
    const auto item = m_keychain.read(m_service, kKeychainAccount);
    // A keyring that cannot answer may hold good keys: new ones would replace them for good.
    if (item.status == Keychain::Status::unavailable) return std::nullopt;
    std::optional<Stored> stored;
    if (item.status == Keychain::Status::found) stored = decodeStored(item.data);
    // Reached for a missing item and for one whose text does not decode. An item that decodes but
    // fails the key test skips the file and goes straight to a fresh pair.
    if (!stored) stored = migratedFromFile();
    if (stored) {
        if (auto keys = decoded(*stored)) {
            m_cached = keys;
            return keys;
        }
    }
    return fresh();
}

std::optional<KivDeviceIdentity::Keys> KivDeviceIdentity::fresh() {
    Stored made{crypto::randomBytes(crypto::kKeyBytes), crypto::randomBytes(crypto::kKeyBytes)};
    // Saved before it is cached: a pair that could not be stored is never handed out, and the next
    // call starts the search again.
    if (!keychainSave(made)) {
        if (m_log) m_log->note("persist_error", "device-identity: keychain save failed");
        return std::nullopt;
    }
    m_cached = Keys{made.signing, made.encryption};
    return m_cached;
}

std::optional<brevane::net::HttpHeaders> KivDeviceIdentity::signatureHeaders(const std::string &path,
                                                                             const std::string &body) {
    auto k = keys();
    if (!k) return std::nullopt;
    const auto timestamp = std::to_string(wholeSeconds(m_now()));
    auto nonce = freshNonce();
    std::string message;
    // The 3 counts the line feeds between the four parts.
    message.reserve(timestamp.size() + nonce.size() + path.size() + body.size() + 3);
    message.append(timestamp).append("\n").append(nonce).append("\n").append(path).append("\n").append(body);
    auto signature = crypto::ed25519Sign(k->signing, message);
    if (!signature) return std::nullopt;
    // The headers carry the very timestamp and nonce strings that were signed. The nonce is moved
    // out only here, after the message has its copy.
    return brevane::net::HttpHeaders{{"x-lumora-timestamp", timestamp},
                                     {"x-lumora-nonce", std::move(nonce)},
                                     {"x-lumora-signature", crypto::base64(*signature)}};
}

std::optional<std::string> KivDeviceIdentity::unseal(const std::string &eph, const std::string &nonce,
                                                     const std::string &data, const std::string &sender) {
    auto k = keys();
    if (!k) return std::nullopt;
    auto plain = crypto::open(k->encryption, {eph, nonce, data}, sender);
    if (!plain || !brevane::text::isValidUtf8(*plain)) return std::nullopt;
    return plain;
}

} // namespace lumora
