#pragma once
// The phone channel's lasting state in one SQLite file (created 0600): registrations waiting
// for their code, bindings of a phone number to one device's keys, the sealed texts queued for
// each device, and the request signatures seen within the replay window. A restart keeps all
// of it. Holds no clear text: codes are stored as digests, texts only sealed.
//
// One connection, used under one mutex: every operation is a short statement or transaction,
// so callers from several threads wait a moment at most. Throws PhoneStoreError when SQLite
// fails.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace lumora::relay {

struct PhoneStoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Keys are raw 32-byte public keys.
struct PhoneBinding {
    std::string device;
    std::string number;
    std::string signingKey;
    std::string encryptionKey;
};

struct PendingPairing {
    PhoneBinding keys;      // what confirm binds
    std::string codeHash;   // empty until the phone has texted the line
    double codeExpires = 0; // seconds since 1970
    int wrongTries = 0;
};

struct QueuedText {
    std::int64_t id = 0;
    std::string handle, from, sentAt, service;
    std::string eph, nonce, data; // the seal, base64
};

class PhoneStore {
  public:
    // Opens or creates the file; throws PhoneStoreError naming the path when it cannot.
    explicit PhoneStore(const std::filesystem::path &file);
    ~PhoneStore();
    PhoneStore(const PhoneStore &) = delete;
    PhoneStore &operator=(const PhoneStore &) = delete;

    std::optional<PhoneBinding> binding(const std::string &device);
    std::optional<PhoneBinding> bindingForNumber(const std::string &number);
    std::optional<PendingPairing> pending(const std::string &device);
    // The newest registration waiting for that number.
    std::optional<PendingPairing> pendingForNumber(const std::string &number);

    // Replaces the device's registration; any code it had is gone.
    void putPending(const PhoneBinding &keys, double now);
    void setCode(const std::string &device, const std::string &codeHash, double expires);
    // Counts a wrong code; the code is voided once `voidAfter` wrong tries were made.
    void countWrongCode(const std::string &device, int voidAfter);
    // Moves the registration to a binding; the number's other bindings (and their queues) end.
    void bind(const PhoneBinding &binding, double now);
    // Ends the device's binding, registration and queue.
    void unbind(const std::string &device);

    // False when the device already holds `maxQueued` texts.
    bool enqueue(const std::string &device, const QueuedText &text, double now, int maxQueued);
    // The oldest texts first, skipping those listed.
    std::vector<QueuedText> queued(const std::string &device, std::size_t limit,
                                   const std::vector<std::int64_t> &skip);
    void remove(const std::vector<std::int64_t> &ids);

    // Records a signature until `until`; false when it is already recorded. Forgets the
    // expired ones as it goes.
    bool rememberSignature(const std::string &signature, double until, double now);

  private:
    void exec(const char *sql);
    std::mutex m_mutex;
    sqlite3 *m_db = nullptr; // guarded by m_mutex
};

} // namespace lumora::relay
