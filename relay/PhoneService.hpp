#pragma once
// The relay's phone channel: pairing a phone number with one device's keys, holding the texts
// of the bound number sealed to that device until it pulls them, and passing the device's
// answers and typing indicators to the texting provider. RelayServer hands it the requests on
// "/v1/sendblue/..." and the provider's webhook "/v1/phone/inbound"; README.md describes the
// wire.
//
// A caller that fails the app secret, a signature or the webhook secret spends no limit honest
// callers share: what is cheap is checked first, and every such refusal counts only against its
// address's refusals (RefusalLimiter), past which the address is answered at once. Every signed
// call is checked in this order: the address's refusals, timestamp window, nonce form, the
// device's key (the one in the body for register, the registration's for confirm, the binding's
// otherwise), the signature over timestamp, nonce, path and the exact body bytes; for register,
// that no other key holds the device id and that its address has room for another registration;
// then the rate limits, and only then that the device's nonce is new (a call past the limits
// leaves none behind). A bound number's texts always go to its device's queue; only a pairing
// text from that number asks for a code. A code goes to the one registration the text names by
// its tag, or to the only one waiting; never to every registration of a number, so a stranger's
// registrations neither displace the owner's nor guess at the owner's code. A pull with nothing
// queued waits: handle() then returns a wait id and the answer comes later through `done`, from
// the webhook's thread; the server calls cancelWait() when the wait runs out. A text leaves the
// queue only once written() reports its answer written.
//
// Thread-safe. Provider calls run on a few threads of its own, the relay's own texts to phones
// (codes) first, then the devices' calls in turn (ProviderJobs); stop() ends them.
#include "relay/PhoneConfig.hpp"
#include "relay/PhoneProvider.hpp"
#include "relay/PhoneStore.hpp"
#include "relay/ProviderJobs.hpp"
#include "relay/RateLimiter.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lumora::relay {

struct PhoneRequest {
    std::string path;
    std::string device;
    std::string address;
    std::string timestamp;     // "x-lumora-timestamp"
    std::string signature;     // "x-lumora-signature"
    std::string nonce;         // "x-lumora-nonce"
    std::string webhookSecret; // "x-phone-webhook-secret"
    std::string body;
};

struct PhoneReply {
    int status = 200;
    std::string body = "{}";
    std::vector<std::int64_t> delivered; // queued texts in this answer
};

class PhoneService {
  public:
    using Done = std::function<void(PhoneReply)>;
    using Log = std::function<void(const std::string &)>;
    using Now = std::function<double()>;  // seconds since 1970
    using Synced = std::function<bool()>; // whether this machine's clock keeps network time

    struct Started {
        std::optional<PhoneReply> reply; // the answer, unless the call goes on
        std::uint64_t waitID = 0;        // a pull waiting for texts
        std::chrono::milliseconds wait{0};
    };

    // Opens the state; throws PhoneStoreError when it cannot. `monotonic`: seconds on a clock the
    // system's time changes never move (any origin); the system's steady clock by default.
    PhoneService(const PhoneConfig &config, Log log, Now now = {}, Synced synced = {}, Now monotonic = {});
    ~PhoneService();
    PhoneService(const PhoneService &) = delete;
    PhoneService &operator=(const PhoneService &) = delete;

    static bool handles(std::string_view path);
    static bool isWebhook(std::string_view path) { return path == "/v1/phone/inbound"; }

    // A request's head, before its body is read: the answer for an address refused too often
    // (none otherwise). RelayServer asks before it looks at anything else.
    std::optional<PhoneReply> screen(const std::string &address);
    // Compared in constant time.
    bool isWebhookSecret(std::string_view secret) const;
    // Refuses a caller that failed a secret or a signature, counting it against its address.
    PhoneReply refuse(const std::string &address, int status, const char *word);
    // An answer now, or later through `done` (a waiting pull, a provider call).
    Started handle(const PhoneRequest &request, Done done);
    // True when the pull was still waiting: its `done` is then never called.
    bool cancelWait(std::uint64_t id);
    // The answer that carried these texts was written (they leave the queue) or not (they are
    // offered again).
    void written(const std::vector<std::int64_t> &ids, bool ok);
    // Drops waiting pulls and queued provider calls, and ends the provider threads.
    void stop();
    // Drops expired registrations and queued texts past their age; every call does it too.
    void sweep();

    static PhoneReply emptyPull();
    // A number the provider can deliver to: E.164 exactly as the numbering plan writes it (no
    // trunk digit, no extension), of a valid range.
    static bool isDeliverable(std::string_view number);
    static bool clockKeepsNetworkTime();
    static constexpr double kTimestampWindowSeconds = 300;
    static constexpr std::size_t kNonceLength = 32; // lower-case hex
    static constexpr double kCodeLifetimeSeconds = 600;
    static constexpr int kCodeTries = 5;
    // A registration's tag: enough digits that no two registrations of a number need share one
    // within the limits; see tagDigits().
    static constexpr std::size_t kMinTagDigits = 4;
    static constexpr std::size_t kMaxTagDigits = 19;
    // The fewest digits, at least four, with more tags than the registrations of one number the
    // limits let live at once.
    static int tagDigits(const PhoneConfig &config);
    static constexpr std::size_t kMaxTextsPerPull = 50;
    static constexpr std::size_t kMaxContentBytes = 20'000;
    static constexpr std::size_t kMaxQueuedProviderCalls = 10'000;
    static constexpr std::size_t kMaxQueuedProviderCallsPerDevice = 100;

  private:
    struct Waiter {
        std::string device;
        Done done;
    };

    Started signedCall(const PhoneRequest &request, Done done);
    PhoneReply registerDevice(const PhoneRequest &request, const PhoneBinding &keys);
    PhoneReply counted(const std::string &address, PhoneReply reply); // a refusal of the address
    PhoneReply staleTimestamp(const std::string &address, double clock);
    PhoneReply confirm(const PhoneRequest &request, const std::string &code);
    Started pull(const std::string &device, std::int64_t waitMS, Done done);
    Started send(const PhoneBinding &binding, std::function<void(const PhoneProvider &)> call, Done done);
    PhoneReply inbound(const PhoneRequest &request);
    // A text of the number while registrations of it wait (`tag` "" when it names none); none
    // when nothing waits.
    std::optional<PhoneReply> answerPairing(const std::string &from, const std::string &tag);
    void textPhone(const std::string &to, std::string content, const char *what);
    void sweepAt(double clock);
    // What registrations, codes and queued texts are aged by: the wall clock as read at start,
    // advanced by the monotonic clock since. A step of the wall clock (set by hand, or corrected
    // after days adrift) then makes nothing older; request timestamps are still checked against
    // the wall clock, as their senders read it.
    double ageClock() const;
    // Answers the device's waiting pulls from its queue; holds m_mutex.
    void wake(const std::string &device);
    PhoneReply take(const std::string &device); // holds m_mutex
    // `device` "" for the relay's own text to a phone, which goes before any device's call.
    bool post(const std::string &device, std::function<void()> job);
    void work();

    PhoneConfig m_config;
    Log m_log;
    Now m_now;
    Synced m_synced;
    Now m_monotonic;
    double m_ageOffset; // the wall clock minus the monotonic one, at start
    PhoneStore m_store;
    PhoneProvider m_provider;
    RequestLimiter m_limiter;
    RateLimiter m_inboundLimiter;
    RefusalLimiter m_refusals;
    int m_tagDigits;

    std::mutex m_mutex;
    std::map<std::uint64_t, Waiter> m_waiters; // guarded by m_mutex
    std::set<std::int64_t> m_leased;           // texts in an answer not yet written; guarded by m_mutex
    std::uint64_t m_nextWait = 1;              // guarded by m_mutex

    std::mutex m_jobsMutex;
    std::condition_variable m_jobsReady;
    // Guarded by m_jobsMutex, as is m_stopping.
    ProviderJobs m_jobs{kMaxQueuedProviderCalls, kMaxQueuedProviderCallsPerDevice};
    bool m_stopping = false;
    std::vector<std::thread> m_workers; // last: started once everything above exists
};

} // namespace lumora::relay
