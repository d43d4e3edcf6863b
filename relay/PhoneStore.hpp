#pragma once
// The phone channel's lasting state in one SQLite file (created 0600): registrations waiting
// for their code (at most one per device; a number may have several, each named by its own
// digits, its tag), bindings of a phone number to one device's keys, the sealed texts queued for each
// device, and the request nonces seen within the replay window. A restart keeps all of it. Holds
// no clear text: codes are stored as digests, texts only sealed, and a text taken off the queue
// is overwritten on disk (secure delete, then a checkpoint that empties the write-ahead log). A
// file written before secure delete was on is rewritten once when opened, so that texts removed
// back then leave no bytes in its free pages either.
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
    // Tries taken at the code, right or wrong (kept in the column of its older name, wrong_tries).
    int tries = 0;
    std::string tag;         // the digits the phone names this registration by
    double registeredAt = 0; // seconds since 1970
};

// What putPending made: the new registration's tag, or why it made none.
struct PutPending {
    enum class Refused { no, addressFull, tagsTaken, deviceHeld };
    Refused refused = Refused::no;
    std::string tag;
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
    // The signing key the device id is held by: its binding's, else its registration's; none
    // when it has neither.
    std::optional<std::string> heldKey(const std::string &device);
    // The number's registrations, oldest first, at most `limit`; with a tag only those it names.
    std::vector<PendingPairing> waiting(const std::string &number, const std::string &tag, std::size_t limit);

    // Replaces the device's own registration (its code is gone) and leaves the number's others
    // alone. The new registration's tag is `tagDigits` digits no other registration of the
    // number holds. Nothing changes when the device id is held by another signing key (see
    // heldKey()), when `address` already holds `perAddress` registrations of other devices, or
    // when every tag of that width is held.
    PutPending putPending(const PhoneBinding &keys, const std::string &address, double now, int perAddress,
                          int tagDigits);
    // Whether `address` holds fewer than `perAddress` registrations of devices other than
    // `device`: the test putPending makes, asked before a register spends any shared limit.
    bool addressHasRoom(const std::string &address, const std::string &device, int perAddress);
    // Drops the registrations made before `registeredBefore` whose code (if any) is no longer
    // valid at `now`.
    void sweepPending(double registeredBefore, double now);
    // Gives the code to the registration `holder` was read from; false when that registration is
    // no longer there (its device registered again meanwhile, or it ended).
    bool setCode(const PendingPairing &holder, const std::string &codeHash, double expires);
    // Takes one of the code's `tries` before the code is judged, in one transaction, so confirms
    // that arrive together never judge more than `tries`: gives the registration as it was (with
    // the code to judge against) and voids the code as its last try is taken. None when the
    // device has no registration or no code valid at `now` (none given, expired, or all tries
    // taken).
    std::optional<PendingPairing> takeTry(const std::string &device, double now, int tries);
    // Moves the registration to a binding; the number's other bindings (and their queues) and
    // its other registrations end.
    void bind(const PhoneBinding &binding, double now);
    // Ends the device's binding, registration and queue.
    void unbind(const std::string &device);

    // False when the device already holds `maxQueued` texts.
    bool enqueue(const std::string &device, const QueuedText &text, double now, int maxQueued);
    // The oldest texts first, skipping those listed.
    std::vector<QueuedText> queued(const std::string &device, std::size_t limit,
                                   const std::vector<std::int64_t> &skip);
    void remove(const std::vector<std::int64_t> &ids);
    // Drops the texts received before `receivedBefore`.
    void sweepQueued(double receivedBefore);

    // Records a request's unique value until `until`; false when it is already recorded.
    // Forgets the expired ones as it goes.
    bool rememberNonce(const std::string &value, double until, double now);
    // Whether the value is recorded and not yet expired; records nothing.
    bool nonceSeen(const std::string &value, double now);

  private:
    void exec(const char *sql);
    // Rewrites a file from before secure delete once, so its free pages hold no removed text.
    void scrubOlderFile();
    // Rewrites the main file from the write-ahead log and empties the log, so that deleted
    // texts (zeroed by secure delete) leave no older copy there; holds m_mutex.
    void scrub();
    std::mutex m_mutex;
    sqlite3 *m_db = nullptr; // guarded by m_mutex
};

} // namespace lumora::relay
