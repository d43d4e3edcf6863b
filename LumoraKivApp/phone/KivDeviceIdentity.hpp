#pragma once
// This Mac's identity on the phone channel: an Ed25519 key that signs every relay request and
// an X25519 key that opens the texts the relay sealed to it. The keys live in the keyring
// (service "app.lumora.kiv.phone-channel.<bundle id>", account "device-identity"), are made on
// first use, and an older "device-identity.json" in the support folder is moved in.
//
// New keys are made only when the keyring says there is no item, or when the item it holds is
// no usable pair. A keyring that cannot answer (locked, absent) yields no keys and leaves its
// item alone, and a key is never written to a file.
//
// Thread-safe: the relay client calls it from worker threads. Once found, the keys are kept
// for the life of the object.
#include "LumoraKivApp/platform/Keychain.hpp"
#include "LumoraKivApp/relay/KivAgentLog.hpp"

#include "Brevane/net/HttpClient.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace lumora {

class KivDeviceIdentity {
  public:
    // Raw 32-byte private keys.
    struct Keys {
        std::string signing;
        std::string encryption;
    };
    using Clock = std::function<double()>; // seconds since 1970

    // keychain and log (may be null) outlive the identity.
    KivDeviceIdentity(Keychain &keychain, std::filesystem::path supportFolder,
                      const std::string &bundleIdentifier, KivAgentLog *log, Clock now = {});

    static std::string keychainService(const std::string &bundleIdentifier);
    static constexpr const char *kKeychainAccount = "device-identity";
    static constexpr const char *kLegacyFile = "device-identity.json";

    std::optional<Keys> keys();
    // "x-lumora-timestamp" (whole seconds, cut toward zero), "x-lumora-nonce" (32 lower-case hex
    // digits, fresh for every call) and "x-lumora-signature" (base64 of the Ed25519 signature of
    // timestamp, LF, nonce, LF, path, LF, body). The nonce keeps equal requests within one
    // second from signing the same bytes, which the relay would refuse as a replay. None
    // without keys.
    std::optional<brevane::net::HttpHeaders> signatureHeaders(const std::string &path,
                                                              const std::string &body);
    // The text the relay sealed to this Mac's key for `sender`, or none.
    std::optional<std::string> unseal(const std::string &eph, const std::string &nonce,
                                      const std::string &data, const std::string &sender);
    std::filesystem::path supportURL(const std::string &name) const { return m_supportFolder / name; }
    // The clock requests are signed by, seconds since 1970.
    double now() const { return m_now(); }

  private:
    struct Stored {
        std::string signing, encryption; // raw bytes
    };
    static std::optional<Stored> decodeStored(const std::string &json);
    static std::optional<Keys> decoded(const Stored &stored);
    std::optional<Stored> migratedFromFile();
    bool keychainSave(const Stored &stored);
    std::optional<Keys> fresh(); // holds m_mutex

    Keychain &m_keychain;
    std::filesystem::path m_supportFolder;
    std::string m_service;
    KivAgentLog *m_log;
    Clock m_now;

    std::mutex m_mutex;
    std::optional<Keys> m_cached; // guarded by m_mutex
};

} // namespace lumora
