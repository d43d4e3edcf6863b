#include "relay/PhoneService.hpp"
#include "relay/RequestRules.hpp"

#include "Brevane/foundation/Crypto.hpp"
#include "Brevane/foundation/Hash.hpp"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <phonenumbers/phonenumberutil.h>

#include <sys/timex.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace lumora::relay {

namespace crypto = brevane::crypto;
using nlohmann::json;

namespace {

PhoneReply refusal(int status, const char *word) { return {status, json{{"error", word}}.dump(), {}}; }

// The address's registrations are all waiting: "limit" tells a client that a minute's wait will
// not do, while one that reads only "error" still sees the word it knows.
PhoneReply registrationsWaiting() {
    return {429, json{{"error", "rate_limited"}, {"limit", "registrations_per_address"}}.dump(), {}};
}

PhoneService::Started now(PhoneReply reply) { return {std::move(reply), 0, {}}; }

bool digitsOnly(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isNonce(std::string_view s) {
    return s.size() == PhoneService::kNonceLength && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// A pairing text: the word "pair" alone, or followed by the digits of the registration it means
// (any case, blanks around and between). Gives those digits, "" for the bare word, and none for
// any other text, so that no other text of a bound number's owner is taken for a code request.
// Tags of every width the relay hands out are read, so a registration made under other limits
// is still named.
std::optional<std::string> pairingText(std::string_view content) {
    content = trimmed(content);
    if (content.size() < 4 || !std::equal(content.begin(), content.begin() + 4, "pair", [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        }))
        return std::nullopt;
    const auto tag = trimmed(content.substr(4));
    if (tag.empty()) return std::string();
    if (tag.size() >= PhoneService::kMinTagDigits && tag.size() <= PhoneService::kMaxTagDigits &&
        digitsOnly(tag))
        return std::string(tag);
    return std::nullopt;
}

constexpr const char *kSeveralWaiting = "More than one computer is asking to pair this number. Text “pair” "
                                        "followed by the digits shown on your computer to get your code.";
constexpr const char *kNoSuchTag = "No computer is waiting to pair with those digits. Text “pair” followed "
                                   "by the digits shown on your computer.";

bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A secret compared through digests, so the time taken says nothing about where texts differ.
bool sameSecret(std::string_view a, std::string_view b) {
    return sameText(brevane::sha256Hex(a), brevane::sha256Hex(b)) && !b.empty();
}

std::optional<std::string> rawKey(const json &body, const char *name) {
    auto it = body.find(name);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    auto raw = crypto::fromBase64(it->get<std::string>());
    if (!raw || raw->size() != crypto::kKeyBytes) return std::nullopt;
    return raw;
}

std::string text(const json &body, const char *name) {
    auto it = body.find(name);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string codeHash(const std::string &device, const std::string &code) {
    return brevane::sha256Hex(device + "\n" + code);
}

// Six digits, uniform: values past the last whole million are drawn again.
std::string sixDigits() {
    for (;;) {
        auto bytes = crypto::randomBytes(4);
        std::uint32_t n = 0;
        for (char c : bytes)
            n = (n << 8) | static_cast<unsigned char>(c);
        if (n >= 4'294'000'000u) continue;
        auto digits = std::to_string(n % 1'000'000);
        return std::string(6 - digits.size(), '0') + digits;
    }
}

double systemNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

PhoneService::PhoneService(const PhoneConfig &config, Log log, Now nowFn, Synced synced, Now monotonic)
    : m_config(config), m_log(std::move(log)), m_now(nowFn ? std::move(nowFn) : Now(systemNow)),
      m_synced(synced ? std::move(synced) : Synced(clockKeepsNetworkTime)),
      m_monotonic(monotonic ? std::move(monotonic) : Now(steadyNow)), m_ageOffset(m_now() - m_monotonic()),
      m_store(config.state), m_provider(config.providerURL, config.providerKey, config.line),
      m_limiter(RequestLimits{config.requestsPerMinute, config.requestsPerAddressPerMinute,
                              config.requestsPerDevicePerMinute}),
      m_inboundLimiter(config.inboundPerMinute),
      m_refusals(config.refusalsPerAddressPerMinute,
                 static_cast<std::size_t>(std::max(config.refusalAddresses, 1))),
      m_tagDigits(tagDigits(config)) {
    for (int i = 0; i < std::max(1, config.providerThreads); ++i)
        m_workers.emplace_back([this] { work(); });
}

PhoneService::~PhoneService() { stop(); }

bool PhoneService::handles(std::string_view path) {
    return isWebhook(path) || path == "/v1/sendblue/register" || path == "/v1/sendblue/confirm" ||
           path == "/v1/sendblue/pull" || path == "/v1/sendblue/send" || path == "/v1/sendblue/unpair";
}

int PhoneService::tagDigits(const PhoneConfig &config) {
    // A registration lives `registrationMinutes`, or until its code expires if it got one while
    // alive; the overall cap bounds how many are made in that time, whoever makes them.
    const auto codeMinutes = static_cast<std::uint64_t>(std::ceil(kCodeLifetimeSeconds / 60));
    const auto most = static_cast<std::uint64_t>(std::max(config.requestsPerMinute, 0)) *
                      (static_cast<std::uint64_t>(std::max(config.registrationMinutes, 0)) + codeMinutes);
    std::size_t digits = kMinTagDigits;
    for (std::uint64_t space = 10'000; space <= most && digits < kMaxTagDigits; space *= 10)
        ++digits;
    return static_cast<int>(digits);
}

PhoneReply PhoneService::emptyPull() { return {200, R"({"messages":[]})", {}}; }

bool PhoneService::isDeliverable(std::string_view number) {
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    if (number.size() < 8 || number.size() > 16 || number[0] != '+' || !digitsOnly(number.substr(1)))
        return false;
    const auto &util = *PhoneNumberUtil::GetInstance();
    PhoneNumber parsed;
    if (util.Parse(std::string(number), "ZZ", &parsed) != PhoneNumberUtil::NO_PARSING_ERROR) return false;
    // "+44 0..." parses as the number without its trunk digit; the provider is given the text as
    // it stands, so only the plan's own form is taken.
    std::string e164;
    util.Format(parsed, PhoneNumberUtil::E164, &e164);
    return e164 == number && !parsed.has_extension() && util.IsValidNumber(parsed);
}

bool PhoneService::clockKeepsNetworkTime() {
    timex state{};
    const int clock = ::adjtimex(&state); // reads only: no mode bits set
    return clock != -1 && clock != TIME_ERROR && (state.status & STA_UNSYNC) == 0;
}

void PhoneService::sweepAt(double clock) {
    m_store.sweepPending(clock - m_config.registrationMinutes * 60.0, clock);
    m_store.sweepQueued(clock - m_config.queuedTextHours * 3600.0);
}

double PhoneService::ageClock() const { return m_monotonic() + m_ageOffset; }

void PhoneService::sweep() {
    try {
        sweepAt(ageClock());
    } catch (const PhoneStoreError &e) {
        m_log("phone state failed: " + std::string(e.what()));
    }
}

std::optional<PhoneReply> PhoneService::screen(const std::string &address) {
    if (m_refusals.allows(address)) return std::nullopt;
    return refusal(429, "rate_limited");
}

bool PhoneService::isWebhookSecret(std::string_view secret) const {
    return sameSecret(secret, m_config.webhookSecret);
}

PhoneReply PhoneService::refuse(const std::string &address, int status, const char *word) {
    return counted(address, refusal(status, word));
}

PhoneReply PhoneService::counted(const std::string &address, PhoneReply reply) {
    m_refusals.refused(address);
    return reply;
}

PhoneReply PhoneService::staleTimestamp(const std::string &address, double clock) {
    m_refusals.refused(address);
    // The relay's time, and whether it keeps network time, so the client can say which clock
    // is off.
    return {401,
            json{{"error", "stale_timestamp"},
                 {"now", static_cast<std::int64_t>(std::floor(clock))},
                 {"synced", m_synced()}}
                .dump(),
            {}};
}

PhoneService::Started PhoneService::handle(const PhoneRequest &request, Done done) {
    try {
        // Expired registrations and texts are swept once a call has shown who it is from.
        if (isWebhook(request.path)) return now(inbound(request));
        if (auto refused = screen(request.address)) return now(*refused);
        return signedCall(request, std::move(done));
    } catch (const PhoneStoreError &e) {
        m_log("phone state failed: " + std::string(e.what()));
        return now(refusal(500, "internal"));
    }
}

PhoneService::Started PhoneService::signedCall(const PhoneRequest &request, Done done) {
    const auto &address = request.address;
    const double clock = m_now();
    if (!digitsOnly(request.timestamp) || request.timestamp.size() > 12 ||
        std::fabs(clock - std::stod(request.timestamp)) > kTimestampWindowSeconds)
        return now(staleTimestamp(address, clock));
    if (!isNonce(request.nonce)) return now(refuse(address, 400, "bad_nonce"));
    auto signature = crypto::fromBase64(request.signature);
    if (!signature || signature->size() != crypto::kSignatureBytes)
        return now(refuse(address, 403, "bad_signature"));

    // The body is read as JSON only to find the key of a register; the signature covers its bytes.
    const json body = parseBounded(request.body).value_or(json());
    if (!body.is_object()) return now(refuse(address, 400, "bad_request"));
    const auto &path = request.path;

    PhoneBinding keys;
    std::optional<PendingPairing> pending;
    if (path == "/v1/sendblue/register") {
        auto signing = rawKey(body, "signing_key");
        auto encryption = rawKey(body, "encryption_key");
        auto number = text(body, "own_number");
        if (!signing || !encryption) return now(refuse(address, 400, "bad_key"));
        if (!isDeliverable(number)) return now(refuse(address, 400, "bad_number"));
        keys = {request.device, number, *signing, *encryption};
    } else if (path == "/v1/sendblue/confirm") {
        pending = m_store.pending(request.device);
        if (!pending) return now(refuse(address, 403, "no_binding"));
        keys = pending->keys;
    } else {
        auto binding = m_store.binding(request.device);
        if (!binding) return now(refuse(address, 403, "no_binding"));
        keys = *binding;
    }
    const auto message = request.timestamp + "\n" + request.nonce + "\n" + path + "\n" + request.body;
    if (!crypto::ed25519Verify(keys.signingKey, message, *signature))
        return now(refuse(address, 403, "bad_signature"));
    const double age = ageClock();
    sweepAt(age);
    // A copied call is refused before the limits, so replaying it spends nothing of its
    // device's share. (Two copies at once may both get past here; the second is refused below.)
    const auto nonceKey = request.device + "\n" + request.nonce;
    if (m_store.nonceSeen(nonceKey, clock)) return now(refuse(address, 409, "replayed"));
    // A confirm with no code to take is answered before the limits too: anyone can make keys
    // that register and then confirm in a loop.
    if (pending && (pending->codeHash.empty() || age > pending->codeExpires))
        return now(refuse(address, 403, "no_code_yet"));
    // A device id stays with the key it was registered or bound with: anybody can name it, since
    // it travels with every call, but only that key's holder may register under it again.
    bool replacing = false;
    if (path == "/v1/sendblue/register") {
        if (const auto held = m_store.heldKey(request.device); held && *held != keys.signingKey)
            return now(refuse(address, 409, "device_taken"));
        // Before the shared limits: anyone can make keys that sign their own registers, so an
        // address whose registrations all wait is refused like any other caller refused.
        if (!m_store.addressHasRoom(address, request.device, m_config.registrationsPerAddress))
            return now(counted(address, registrationsWaiting()));
        // Registering a waiting device again replaces its registration and adds none, so it
        // is held to its address's and device's limits only: a stranger re-registering its own
        // ids cannot fill the overall one.
        replacing = m_store.pending(request.device).has_value();
    }

    // Anyone can fill the overall cap. A bound device's own calls, a confirm (only one for a
    // registration holding a live code gets here) and a register that replaces its device's own
    // are bounded by their device's cap instead (a binding needs its phone's code, a code its
    // phone's text), so strangers cannot keep their owners out.
    const bool pastOverall = pending || replacing || path != "/v1/sendblue/register";
    const auto verdict = pastOverall ? m_limiter.admitPastOverall(address, request.device)
                                     : m_limiter.admit(address, request.device);
    // Past a limit the call counts against its address like any refusal, and leaves no nonce
    // behind: only admitted calls are remembered.
    if (verdict != RequestLimiter::Verdict::admitted) return now(refuse(address, 429, "rate_limited"));
    if (!m_store.rememberNonce(nonceKey, std::stod(request.timestamp) + kTimestampWindowSeconds + 1, clock))
        return now(refuse(address, 409, "replayed"));

    if (path == "/v1/sendblue/register") return now(registerDevice(request, keys));
    if (path == "/v1/sendblue/confirm") {
        auto code = body.find("code");
        return now(confirm(request, code != body.end() && code->is_string() ? code->get<std::string>() : ""));
    }
    if (path == "/v1/sendblue/pull") {
        auto wait = body.find("wait_ms");
        if (wait == body.end() || !wait->is_number_integer()) return now(refusal(400, "bad_request"));
        return pull(request.device, wait->get<std::int64_t>(), std::move(done));
    }
    if (path == "/v1/sendblue/unpair") {
        m_store.unbind(request.device);
        m_log("phone: a device unpaired");
        return now(PhoneReply{});
    }
    // send
    if (auto typing = body.find("typing"); typing != body.end()) {
        if (!typing->is_boolean() || !typing->get<bool>()) return now(refusal(400, "bad_request"));
        return send(
            keys, [number = keys.number](const PhoneProvider &p) { p.typing(number); }, std::move(done));
    }
    auto content = text(body, "content");
    if (content.empty() || content.size() > kMaxContentBytes) return now(refusal(400, "bad_content"));
    for (const char *optional : {"reply_to", "style"})
        if (auto it = body.find(optional); it != body.end() && !it->is_string())
            return now(refusal(400, "bad_request"));
    return send(
        keys,
        [number = keys.number, content, replyTo = text(body, "reply_to"),
         style = text(body, "style")](const PhoneProvider &p) { p.send(number, content, replyTo, style); },
        std::move(done));
}

PhoneReply PhoneService::registerDevice(const PhoneRequest &request, const PhoneBinding &keys) {
    const auto put =
        m_store.putPending(keys, request.address, ageClock(), m_config.registrationsPerAddress, m_tagDigits);
    switch (put.refused) {
    case PutPending::Refused::no:
        break;
    case PutPending::Refused::addressFull:
        // Another registration from the address came in between the check and the write.
        return counted(request.address, registrationsWaiting());
    case PutPending::Refused::deviceHeld:
        // Another key took the id between the check and the write.
        return refuse(request.address, 409, "device_taken");
    case PutPending::Refused::tagsTaken:
        // Only past the limits (a clock set back, say): sharing a tag would share its code.
        m_log("phone: every tag of a number is held; a registration was refused");
        return refusal(429, "rate_limited");
    }
    m_log("phone: device " + request.device + " registered, awaiting a text");
    return {200, json{{"line", m_config.line}, {"tag", put.tag}}.dump(), {}};
}

PhoneReply PhoneService::confirm(const PhoneRequest &request, const std::string &code) {
    // The try is taken before the code is judged: confirms arriving together judge kCodeTries at
    // most, however many were let through on the code seen before.
    auto pending = m_store.takeTry(request.device, ageClock(), kCodeTries);
    if (!pending) return refusal(403, m_store.pending(request.device) ? "no_code_yet" : "no_binding");
    if (code.size() != 6 || !digitsOnly(code) || !sameText(codeHash(request.device, code), pending->codeHash))
        return refusal(403, "bad_code");
    m_store.bind(pending->keys, ageClock());
    m_log("phone: device " + request.device + " paired");
    return {200, json{{"number", pending->keys.number}, {"line", m_config.line}}.dump(), {}};
}

PhoneService::Started PhoneService::pull(const std::string &device, std::int64_t waitMS, Done done) {
    if (waitMS < 0) return now(refusal(400, "bad_request"));
    const auto wait = std::min<std::int64_t>(waitMS, m_config.maxWaitMS);
    std::lock_guard lock(m_mutex);
    auto reply = take(device);
    if (!reply.delivered.empty() || wait == 0) return now(std::move(reply));
    const auto id = m_nextWait++;
    m_waiters.emplace(id, Waiter{device, std::move(done)});
    return {std::nullopt, id, std::chrono::milliseconds(wait)};
}

PhoneReply PhoneService::take(const std::string &device) {
    const std::vector<std::int64_t> leased(m_leased.begin(), m_leased.end());
    auto texts = m_store.queued(device, kMaxTextsPerPull, leased);
    json messages = json::array();
    PhoneReply reply;
    for (const auto &t : texts) {
        json m{{"from", t.from}, {"sealed", {{"eph", t.eph}, {"nonce", t.nonce}, {"data", t.data}}}};
        if (!t.handle.empty()) m["handle"] = t.handle;
        if (!t.sentAt.empty()) m["sentAt"] = t.sentAt;
        if (!t.service.empty()) m["service"] = t.service;
        messages.push_back(std::move(m));
        reply.delivered.push_back(t.id);
        m_leased.insert(t.id);
    }
    reply.body = json{{"messages", std::move(messages)}}.dump(-1, ' ', false, json::error_handler_t::replace);
    return reply;
}

bool PhoneService::cancelWait(std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    return m_waiters.erase(id) > 0;
}

void PhoneService::written(const std::vector<std::int64_t> &ids, bool ok) {
    if (ids.empty()) return;
    if (ok) {
        try {
            m_store.remove(ids);
        } catch (const PhoneStoreError &e) {
            m_log("phone state failed: " + std::string(e.what()));
        }
    }
    std::lock_guard lock(m_mutex);
    for (auto id : ids)
        m_leased.erase(id);
}

void PhoneService::wake(const std::string &device) {
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        if (it->second.device != device) {
            ++it;
            continue;
        }
        auto reply = take(device);
        if (reply.delivered.empty()) return; // another waiter took them all
        auto done = std::move(it->second.done);
        it = m_waiters.erase(it);
        done(std::move(reply));
    }
}

PhoneService::Started PhoneService::send(const PhoneBinding &binding,
                                         std::function<void(const PhoneProvider &)> call, Done done) {
    const bool queued =
        post(binding.device, [this, call = std::move(call), done = std::move(done), device = binding.device] {
            try {
                call(m_provider);
                done(PhoneReply{});
            } catch (const PhoneProviderError &e) {
                m_log("phone: provider call for device " + device + " failed: " + e.what());
                done(refusal(502, "upstream"));
            }
        });
    if (!queued) return now(refusal(503, "busy"));
    return {};
}

PhoneReply PhoneService::inbound(const PhoneRequest &request) {
    // The secret first: a caller without it spends nothing of the provider's limit.
    if (!isWebhookSecret(request.webhookSecret)) {
        if (auto refused = screen(request.address)) return *refused;
        return refuse(request.address, 401, "unauthorized");
    }
    if (!m_inboundLimiter.admit("provider")) return refusal(429, "rate_limited");
    sweepAt(ageClock());
    const json body = parseBounded(request.body).value_or(json());
    if (!body.is_object()) return refusal(400, "bad_request");
    const auto from = text(body, "from");
    const auto content = text(body, "content");
    if (from.empty() || content.empty()) return refusal(400, "bad_request");
    if (auto to = body.find("to"); to != body.end() && (!to->is_string() || *to != m_config.line))
        return PhoneReply{}; // another line's text: not ours

    // A bound number's texts are its device's; only a pairing text asks for a code then.
    auto binding = m_store.bindingForNumber(from);
    const auto asked = pairingText(content);
    if (!binding || asked)
        if (auto answered = answerPairing(from, asked.value_or(""))) return *answered;
    if (!binding) return PhoneReply{}; // nobody's phone: dropped unread
    auto sealed = crypto::seal(binding->encryptionKey, from, content);
    if (!sealed) {
        m_log("phone: a text for device " + binding->device + " could not be sealed");
        return PhoneReply{};
    }
    QueuedText queued{
        0,           text(body, "handle"), from,        text(body, "sent_at"), text(body, "service"),
        sealed->eph, sealed->nonce,        sealed->data};
    if (!m_store.enqueue(binding->device, queued, ageClock(), m_config.maxQueuedPerDevice)) {
        m_log("phone: queue of device " + binding->device + " is full; a text was dropped");
        return refusal(429, "queue_full");
    }
    std::lock_guard lock(m_mutex);
    wake(binding->device);
    return PhoneReply{};
}

std::optional<PhoneReply> PhoneService::answerPairing(const std::string &from, const std::string &tag) {
    auto holders = m_store.waiting(from, "", 2);
    if (holders.empty()) return std::nullopt; // no pairing under way: an ordinary text
    if (!tag.empty()) {
        holders = m_store.waiting(from, tag, 1); // no two of a number's registrations share a tag
        if (holders.empty()) {
            textPhone(from, kNoSuchTag, "the tag reminder");
            return PhoneReply{};
        }
    } else if (holders.size() > 1) {
        // Which of them is the phone owner's only the phone can say.
        textPhone(from, kSeveralWaiting, "the tag request");
        return PhoneReply{};
    }
    const auto code = sixDigits();
    const auto &device = holders.front().keys.device;
    if (!m_store.setCode(holders.front(), codeHash(device, code), ageClock() + kCodeLifetimeSeconds)) {
        // Its device registered again since it was read; the phone's next text finds what waits now.
        m_log("phone: device " + device + " registered again before its code was issued");
        return PhoneReply{};
    }
    m_log("phone: pairing code issued to device " + device);
    textPhone(from, "Your pairing code is " + code + ". Enter it on your computer.", "a pairing code");
    return PhoneReply{};
}

void PhoneService::textPhone(const std::string &to, std::string content, const char *what) {
    post({}, [this, to, content = std::move(content), what] {
        try {
            m_provider.send(to, content, "", "");
        } catch (const PhoneProviderError &e) {
            m_log(std::string("phone: ") + what + " could not be sent: " + e.what());
        }
    });
}

bool PhoneService::post(const std::string &device, std::function<void()> job) {
    std::lock_guard lock(m_jobsMutex);
    if (m_stopping || !m_jobs.push(device, std::move(job))) return false;
    m_jobsReady.notify_one();
    return true;
}

void PhoneService::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_jobsMutex);
            m_jobsReady.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) return;
            job = *m_jobs.pop();
        }
        job();
    }
}

void PhoneService::stop() {
    {
        std::lock_guard lock(m_jobsMutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_jobsReady.notify_all();
    for (auto &t : m_workers)
        if (t.joinable()) t.join();
    m_workers.clear();
    std::lock_guard lock(m_mutex);
    m_waiters.clear();
}

} // namespace lumora::relay
