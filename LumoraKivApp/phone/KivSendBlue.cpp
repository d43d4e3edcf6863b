/*
 * Turns each phone-channel operation into one signed JSON POST, and the reply into values or typed
 * exceptions. Every operation goes through signedPost, which collects address, secret and device
 * id, signs the body and hands the request to within, which puts an overall deadline around the
 * transport. A 2xx body comes back as text for the caller to parse; other statuses leave as
 * Unauthorized or Failure, whose word decides what the user reads later. Pairing replies are read
 * strictly and throw when a member is missing, while pulled messages are dropped one at a time.
 * The device id lives in the telemetry defaults, so it outlasts the calls.
 */
#include "LumoraKivApp/phone/KivSendBlue.hpp"

#include "LumoraKivApp/platform/BundleInfo.hpp"
#include "LumoraKivApp/relay/KivAI.hpp"

#include "Brevane/foundation/Cancellation.hpp"
#include "Brevane/foundation/Crypto.hpp"
#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Hash.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumora {

using brevane::net::HttpRequest;
using brevane::net::HttpResponse;
using nlohmann::json;

namespace {

// Also thrown when the address, the secret or the device id is not fit to send, so these cases
// read the same to the user.
constexpr const char *kNotConfigured = "The relay is not configured in this build.";
// Every failure to reach this computer's keys says which keyring and what to do.
std::string keyringSentence(std::string_view couldNot, std::string_view then) {
    // `couldNot` completes "Couldn't …" and `then` completes "Start or unlock it, then …", so
    // callers pass bare verb phrases without a full stop.
    return "Couldn't " + std::string(couldNot) +
           ": the keyring (GNOME Keyring, through the Secret Service) is not running or is locked. Start "
           "or unlock it, then " +
           std::string(then) + ".";
}
constexpr const char *kUnexpectedPairing = "The relay returned an unexpected pairing response.";
// A relay without its "phone" section answers every phone path 404.
constexpr const char *kNoPhoneChannel =
    "The relay has no phone channel: its configuration needs the \u201cphone\u201d section that "
    "relay/README.md describes (\u201cThe phone channel\u201d). Add it, restart the relay, then pair again.";
// Travels with the word "no_code_yet", by which the channel swaps this sentence for one that names
// the digits and the number to text.
constexpr const char *kNoCodeYet = "Text “pair” to the agent's number from your phone first — the code "
                                   "arrives as the reply. Then enter it here.";

// A text member, or none when absent or null; throws when it holds another type.
std::optional<std::string> optionalText(const json &object, const char *key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    // The exception carries only the key; callers catch it and either throw their own Failure or
    // drop the message.
    if (!it->is_string()) throw std::invalid_argument(key);
    return it->get<std::string>();
}

std::string requiredText(const json &object, const char *key) {
    // Absent and null throw just as a wrong type does. An empty string passes, so a caller that
    // needs content checks for it, as registerNumber does with the line.
    auto value = optionalText(object, key);
    if (!value) throw std::invalid_argument(key);
    return *value;
}

} // namespace

KivSendBlue::KivSendBlue(KivTelemetry &telemetry, KivDeviceIdentity &identity, KivAgentLog *log,
                         Transport transport, std::chrono::milliseconds pullGrace)
    : m_telemetry(telemetry), m_identity(identity), m_log(log), m_transport(std::move(transport)),
      m_pullGrace(pullGrace) {
    if (!m_transport)
        m_transport = [](const HttpRequest &request, std::stop_token stop) {
            // Each request makes its own client, so calls running on different threads share no
            // client object.
            return brevane::net::HttpClient().send(request, std::move(stop));
        };
}

// The same stored id KivAI sends with every relay request.
std::string KivSendBlue::deviceID() const {
    auto &defaults = m_telemetry.defaults();
    if (auto stored = defaults.string(kRelayDeviceIDKey)) return *stored;
    // Reached only while no id is stored; after a successful store every later call returns that
    // same id.
    auto made = brevane::makeUUID();
    try {
        defaults.setString(kRelayDeviceIDKey, made);
    } catch (const brevane::FileError &) {
        // Not stored: this request still carries an id; the next one tries again.
    }
    return made;
}

bool KivSendBlue::renewDeviceID() {
    try {
        // Overwrites instead of clearing first, so a failed write cannot leave the defaults
        // without an id. The new id takes effect with the next signedPost, which reads the
        // defaults afresh.
        m_telemetry.defaults().setString(kRelayDeviceIDKey, brevane::makeUUID());
        return true;
    } catch (const brevane::FileError &) {
        return false; // the stored id stays, and with it the relay's refusal
    }
}

// The transport's time-out counts only quiet time, so a relay sending a byte now and then could
// hold a call for ever: a timer cuts it at the deadline, reported as a time-out.
HttpResponse KivSendBlue::within(const HttpRequest &request, std::chrono::milliseconds deadline,
                                 std::stop_token stop) const {
    // The transport watches this source instead of the caller's token because two sides can end
    // the call: the caller's stop, forwarded below, and the timer. `late` tells afterwards whether
    // the timer did.
    std::stop_source cut;
    std::stop_callback forward(stop, [&cut] { cut.request_stop(); });
    std::atomic<bool> late = false;
    // Declared last so that it is destroyed first: the jthread's destructor requests a stop and
    // joins while `late` and `cut` still exist. That same stop ends the wait, so a quick answer
    // does not sit out the deadline.
    std::jthread timer([&](std::stop_token finished) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate is constantly false, so spurious wake-ups go back to waiting and only a
        // stop or the deadline ends this.
        wake.wait_for(lock, finished, deadline, [] { return false; });
        if (finished.stop_requested()) return;
        // Must be set before the stop is requested: the transport may throw at once, and the catch
        // below has to find `late` true to report a time-out instead of a cancellation.
        late = true;
        cut.request_stop();
    });
    try {
        return m_transport(request, cut.get_token());
    } catch (const brevane::Cancelled &) {
        // A stop by the caller wins even when the deadline has passed too, so a deliberate stop
        // still surfaces as Cancelled.
        if (!late || stop.stop_requested()) throw;
    }
    throw brevane::net::HttpError(brevane::net::HttpErrorKind::timeout,
                                  "no whole answer within " + std::to_string(deadline.count()) + " ms");
}

std::string KivSendBlue::signedPost(const std::string &path, const json &body, std::chrono::milliseconds idle,
                                    std::chrono::milliseconds deadline, std::stop_token stop) {
    const auto &bundle = m_telemetry.bundle();
    if (!KivAI(m_telemetry).available()) throw Failure(kNotConfigured);
    const auto url = bundle.string(kRelayBaseURLKey).value_or(kDefaultRelayBaseURL) + path;
    const auto secret = bundle.string(kRelaySecretKey).value_or("");
    const auto device = deviceID();
    if (!brevane::net::isAllowedURL(url) || !brevane::net::isSafeHeaderValue(secret) ||
        !brevane::net::isSafeHeaderValue(device))
        throw Failure(kNotConfigured);
    // Dumped once: the signature covers these very bytes and the same string becomes the body.
    // Changing the body after this line would make the signature wrong.
    const auto bytes = body.dump();
    auto signature = m_identity.signatureHeaders(path, bytes);
    if (!signature)
        throw KeyringUnavailable(keyringSentence("sign the request with this computer's key", "try again"));

    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeout = idle;
    request.headers = {
        {"Content-Type", "application/json"}, {"x-lumora-app", secret}, {"x-lumora-device", device}};
    request.headers.insert(request.headers.end(), signature->begin(), signature->end());
    request.body = bytes;
    const HttpResponse response = within(request, deadline, std::move(stop));
    const auto status = response.head.status;
    if (status == 403) {
        // With exceptions off, a body that is not JSON gives a discarded value, which is no
        // object; `word` then stays empty.
        const auto reply = json::parse(response.body, nullptr, false);
        std::string word;
        if (reply.is_object() && reply.contains("error") && reply["error"].is_string())
            word = reply["error"].get<std::string>();
        // "no_code_yet" is an ordinary stage of pairing, so it leaves as a Failure. Unauthorized
        // does not derive from Failure, so callers must catch the two separately.
        if (word == "no_code_yet") throw Failure(kNoCodeYet, word);
        throw Unauthorized(word);
    }
    if (status == 404) throw Failure(kNoPhoneChannel, std::to_string(status));
    if (status < 200 || status > 299) {
        // The status stands in until the reply names something better: a 502 with an HTML body
        // gives the word "502", while {"error":"rate_limited","limit":"registrations_per_address"}
        // fills both word and limit.
        std::string word = std::to_string(status), limit;
        std::optional<RelayClock> clock;
        const auto reply = json::parse(response.body, nullptr, false);
        // Only a text names the error; anything else is named by its status.
        if (reply.is_object() && reply.contains("error") && reply["error"].is_string()) {
            word = reply["error"].get<std::string>();
            if (auto named = reply.find("limit"); named != reply.end() && named->is_string()) limit = *named;
            if (auto at = reply.find("now");
                word == "stale_timestamp" && at != reply.end() && at->is_number()) {
                // Local time is taken here, right after the answer, so that later handling does
                // not widen the difference between the two clocks. Without a numeric "now" there
                // is no clock at all, and the channel falls back to a general sentence.
                clock = RelayClock{at->get<double>(), std::nullopt, m_identity.now()};
                if (auto synced = reply.find("synced"); synced != reply.end() && synced->is_boolean())
                    clock->synced = synced->get<bool>();
            }
        }
        throw Failure("Relay " + path + " failed (" + word + ").", word, limit, clock);
    }
    return response.body;
}

KivSendBlue::Registered KivSendBlue::registerNumber(const std::string &ownNumber, std::stop_token stop) {
    // Fetched before anything is sent, so a locked keyring ends the registration without the relay
    // hearing of it. Only the public halves go into the body.
    auto keys = m_identity.keys();
    if (!keys)
        throw KeyringUnavailable(keyringSentence("create this computer's channel identity", "pair again"));
    const json body{{"own_number", ownNumber},
                    {"signing_key",
                     brevane::crypto::base64(brevane::crypto::ed25519PublicKey(keys->signing).value_or(""))},
                    {"encryption_key", brevane::crypto::base64(
                                           brevane::crypto::x25519PublicKey(keys->encryption).value_or(""))}};
    const auto reply = json::parse(
        signedPost("/v1/sendblue/register", body, kTimeout, kTimeout, std::move(stop)), nullptr, false);
    try {
        // A body that is not JSON is no object either, so it ends in the same Failure as a missing
        // or empty line.
        if (!reply.is_object()) throw std::invalid_argument("reply");
        auto line = requiredText(reply, "line");
        if (line.empty()) throw std::invalid_argument("line");
        // Shown to the user to text back: 4 to 19 ASCII digits (as many as the relay's limits
        // need) or nothing.
        auto tag = optionalText(reply, "tag").value_or("");
        if (tag.size() < 4 || tag.size() > 19 ||
            !std::all_of(tag.begin(), tag.end(), [](char c) { return c >= '0' && c <= '9'; }))
            tag.clear();
        return {std::move(line), std::move(tag)};
    } catch (const std::invalid_argument &) {
        throw Failure(kUnexpectedPairing);
    }
}

std::pair<std::string, std::string> KivSendBlue::confirm(const std::string &code, std::stop_token stop) {
    const auto reply =
        json::parse(signedPost("/v1/sendblue/confirm", {{"code", code}}, kTimeout, kTimeout, std::move(stop)),
                    nullptr, false);
    try {
        if (!reply.is_object()) throw std::invalid_argument("reply");
        // The bound number first, the agent's line second; both are strings, so a swap would
        // compile and the channel would store them the wrong way round.
        return {requiredText(reply, "number"), requiredText(reply, "line")};
    } catch (const std::invalid_argument &) {
        throw Failure(kUnexpectedPairing);
    }
}

std::vector<KivSendBlue::Inbound> KivSendBlue::pull(int waitMS, std::stop_token stop) {
    // For a wait of 20,000 ms this gives 20 + 15 = 35 seconds of allowed silence, and the default
    // grace makes the deadline 35 seconds too. The division drops part seconds: 1,500 ms gives 16.
    const auto idle = std::chrono::seconds(waitMS / 1000 + 15); // outlives the relay's hold
    const auto deadline = std::chrono::milliseconds(waitMS) + m_pullGrace;
    const auto reply =
        json::parse(signedPost("/v1/sendblue/pull", {{"wait_ms", waitMS}}, idle, deadline, std::move(stop)),
                    nullptr, false);
    std::vector<Inbound> out;
    // A successful reply without a message array counts as an empty pull, not as an error.
    if (!reply.is_object() || !reply.contains("messages") || !reply["messages"].is_array()) return out;
    for (const auto &message : reply["messages"]) {
        Inbound inbound;
        std::string eph, nonce, data;
        // One malformed message is dropped alone; the others still arrive.
        try {
            if (!message.is_object() || !message.contains("sealed") || !message["sealed"].is_object())
                throw std::invalid_argument("message");
            const auto &sealed = message["sealed"];
            // What unsealing needs is required; the handle, time and service below have defaults
            // when absent, yet a wrong type in one of them still drops the message.
            inbound.from = requiredText(message, "from");
            eph = requiredText(sealed, "eph");
            nonce = requiredText(sealed, "nonce");
            data = requiredText(sealed, "data");
            inbound.handle = optionalText(message, "handle").value_or("");
            inbound.sentAt = optionalText(message, "sentAt").value_or("");
            inbound.service = optionalText(message, "service").value_or("iMessage");
        } catch (const std::invalid_argument &) {
            if (m_log) m_log->note("phone_error", "malformed message dropped");
            continue;
        }
        auto content = m_identity.unseal(eph, nonce, data, inbound.from);
        // The result may therefore be shorter than the relay's list, but it keeps the relay's
        // order.
        if (!content) {
            if (m_log) m_log->note("phone_error", "unseal failed; message dropped");
            continue;
        }
        inbound.content = std::move(*content);
        out.push_back(std::move(inbound));
    }
    return out;
}

void KivSendBlue::send(const std::string &content, const std::optional<std::string> &replyTo,
                       const std::optional<std::string> &style, std::stop_token stop) {
    json body{{"content", content}};
    // An Inbound without a handle holds "", so passing it on as the reply target simply sends an
    // unquoted text.
    if (replyTo && !replyTo->empty()) body["reply_to"] = *replyTo;
    if (style) body["style"] = *style;
    signedPost("/v1/sendblue/send", body, kTimeout, kTimeout, std::move(stop));
}

void KivSendBlue::typing(std::stop_token stop) noexcept {
    try {
        // Shares the send path, told apart by its "typing" member. The catch also swallows
        // Cancelled, so a caller learns of a stop only from its own token.
        signedPost("/v1/sendblue/send", {{"typing", true}}, kTimeout, kTimeout, std::move(stop));
    } catch (...) {
        // A typing indicator is a courtesy: nothing waits on it.
    }
}

void KivSendBlue::unpair(std::stop_token stop) {
    // An explicit object makes the signed body {}; a default json value would be sent as null.
    signedPost("/v1/sendblue/unpair", json::object(), kTimeout, kTimeout, std::move(stop));
}

} // namespace lumora
