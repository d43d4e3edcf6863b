/*
 * Takes a phone from typed number to running listen loop, and words the relay's refusals for the
 * user. attach restores the pairing, consent and texted reminders from their files and then calls
 * start, which hands over to the installed loop once its conditions hold. beginPairing and
 * completePairing check the typed text first, then give the client's blocking call to a worker;
 * success moves m_pairing to codeSent and then paired, and an error goes through failed. The
 * setters signal only real changes. A file that cannot be written is noted in the log while the
 * value in memory stays in force.
 */
#include "LumoraKivApp/phone/KivSendBlueChannel.hpp"

#include "LumoraKivApp/relay/KivAI.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/foundation/Text.hpp"

#include <nlohmann/json.hpp>
#include <phonenumbers/phonenumberutil.h>

#include <sys/timex.h>

#include <algorithm>
#include <cmath>

namespace lumora {

using nlohmann::json;

namespace {

constexpr const char *kBadNumber = "That doesn't look like a full phone number.";
// Given only when no region is known and the parser finds no usable country code; with a region
// the same parser error reads as a bad number.
constexpr const char *kNeedsCountry =
    "Type the number with its country code, starting with “+”: this computer "
    "has no region to read it by.";
constexpr const char *kExtension =
    "Leave out the extension: the code comes as a text, to the number your phone texts from.";
constexpr const char *kUndeliverable =
    "The relay's texting service cannot reach that number. Type the number "
    "your phone texts from, with its country code.";
// Pairing has to start again because the failed request was made under the old device id.
constexpr const char *kIdentityRenewed =
    "Another computer was using this computer's relay identity, so this computer has made a new one of "
    "its own. Choose Start pairing again.";
constexpr const char *kIdentityNotRenewed =
    "Another computer is using this computer's relay identity, and a new one could not be stored. Check "
    "that this computer's settings can be saved, then try again.";
constexpr const char *kBadCode = "The code is the six digits from the text.";
constexpr const char *kCodeRefused = "That code didn't match. Check the newest text and try again.";
constexpr const char *kRegisterRefused = "The relay refused this computer's registration.";
constexpr const char *kRequestEnded = "This pairing request has ended: it ran out of time, or the number was "
                                      "paired with another computer. Choose Start over to pair again.";
constexpr const char *kKeyRefused =
    "The relay no longer accepts this computer's key for this request. Choose Start over to pair again.";
constexpr const char *kConfirmRefused =
    "The relay refused to confirm this pairing. Choose Start over to pair again.";
constexpr const char *kTooMany = "Too many pairing requests right now. Wait a minute and try again.";
constexpr const char *kTooManyWaiting =
    "Too many pairing requests from this network are already waiting. Try again once one of them "
    "is paired or has expired.";
// The fallback for a "stale_timestamp" whose reply gave no relay time to compare with; otherwise
// clockSentence names the size and side of the error.
constexpr const char *kClockOff = "This computer's clock is more than five minutes off. Set the date and "
                                  "time automatically, then try again.";

// Spaces and tabs only: a line break is part of what was typed.
std::string_view trimHorizontal(std::string_view s) {
    // In a code a line break therefore counts as a stray character: " 123456 " passes codeDigits,
    // and "123456" followed by a line break does not.
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Decimal digits of any script as ASCII; nullopt-free: other characters are skipped.
std::string asciiDigits(std::string_view s, std::size_t *others = nullptr) {
    // "12a4" gives "124" with `others` raised by one, so a caller that passes the counter can
    // refuse what was skipped.
    std::string out;
    for (char32_t c : brevane::text::toCodePoints(s)) {
        const int value = brevane::text::decimalValue(c);
        if (value >= 0)
            out += static_cast<char>('0' + value);
        else if (others)
            ++*others;
    }
    return out;
}

} // namespace

// The client is built from m_services because the parameter has already been moved from;
// m_services must therefore be initialized before m_client.
KivSendBlueChannel::KivSendBlueChannel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services)),
      m_client(m_services.telemetry, m_services.identity, m_services.log, m_services.transport) {}

KivSendBlueChannel::~KivSendBlueChannel() = default;

KivSendBlueChannel::TypedNumber KivSendBlueChannel::readNumber(const std::string &typed,
                                                               const std::string &region) {
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    // Digits of any script as ASCII; other numerics ("①", "½") are no digits a phone number
    // could hold and go like letters. ASCII stays for the parser, which reads "+", "(0)", "ext".
    std::string text;
    for (char32_t c : brevane::text::toCodePoints(trimHorizontal(typed))) {
        // Digits of other scripts become ASCII, the full-width plus becomes "+", and any other
        // character beyond ASCII becomes a space, so it separates digits without adding one.
        if (const int value = brevane::text::decimalValue(c); value >= 0)
            text += static_cast<char>('0' + value);
        else if (c < 0x80)
            text += static_cast<char>(c);
        else
            text += c == U'\uFF0B' ? '+' : ' ';
    }
    // Too few digits for any number, whatever its country.
    if (std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) < 7)
        return {std::nullopt, kBadNumber};
    const auto &util = *PhoneNumberUtil::GetInstance();
    PhoneNumber parsed;
    // "ZZ" is libphonenumber's unknown region: with it only a number that carries its own country
    // code can be parsed. A real region lets a number typed in national form through.
    const auto error = util.Parse(text, region.empty() ? "ZZ" : region, &parsed);
    if (error == PhoneNumberUtil::INVALID_COUNTRY_CODE_ERROR && region.empty())
        return {std::nullopt, kNeedsCountry};
    if (error != PhoneNumberUtil::NO_PARSING_ERROR) return {std::nullopt, kBadNumber};
    // Asked before validity, and necessary because the E.164 form below has no place for an
    // extension: it would vanish without the user knowing.
    if (parsed.has_extension()) return {std::nullopt, kExtension};
    if (!util.IsValidNumber(parsed)) return {std::nullopt, kBadNumber};
    std::string e164;
    // The relay gets this one form, "+" and digits, however the number was typed.
    util.Format(parsed, PhoneNumberUtil::E164, &e164);
    return {e164, {}};
}

std::string KivSendBlueChannel::clockSentence(const KivSendBlue::RelayClock &relay, bool localSynced) {
    const double apart = relay.now - relay.local; // above zero: the relay is ahead
    constexpr long long kHour = 60, kDay = 24 * kHour;
    // Rounded to whole minutes, the unit of kHour and kDay: 5,400 seconds become 90 minutes, which
    // reads "1 hour 30 minutes".
    const auto minutes = static_cast<long long>(std::llround(std::fabs(apart) / 60));
    std::string span;
    if (minutes >= 2 * kDay) {
        // Adding half a day rounds to the nearest day: 3,600 minutes are two and a half days and
        // give (3,600 + 720) / 1,440 = 3. Just under two days, 2,879 minutes still read "47 hours
        // 59 minutes".
        span = std::to_string((minutes + kDay / 2) / kDay) + " days";
    } else if (minutes >= 60) {
        span = std::to_string(minutes / 60) + (minutes / 60 == 1 ? " hour" : " hours");
        if (minutes % 60 != 0)
            span += " " + std::to_string(minutes % 60) + (minutes % 60 == 1 ? " minute" : " minutes");
    } else {
        span = std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
    }
    // A relay that does not say whether it keeps network time counts as one that does not. One
    // clock is blamed only when exactly one side is synced; otherwise the last sentence leaves it
    // open.
    const bool relaySynced = relay.synced.value_or(false);
    // The sign is read from this computer's side here and from the relay's side below, so "behind"
    // and "ahead" swap places: with the relay ahead, this computer is behind.
    if (relaySynced && !localSynced)
        return "This computer's clock is " + span + (apart > 0 ? " behind" : " ahead") +
               ". Set the date and time automatically, then try again.";
    if (localSynced && !relaySynced)
        return "The relay's clock is " + span + (apart > 0 ? " ahead" : " behind") +
               "; this computer's keeps network time. Ask whoever runs the relay to set its clock.";
    return "This computer's clock and the relay's are " + span +
           " apart. If this computer's is wrong, set the date and time automatically; otherwise the relay's "
           "clock needs setting.";
}

std::optional<std::string> KivSendBlueChannel::codeDigits(const std::string &code) {
    std::size_t others = 0;
    const auto digits = asciiDigits(trimHorizontal(code), &others);
    // Stray characters refuse the code instead of being dropped, so "123 456" fails for its inner
    // space, while six full-width digits pass as ASCII.
    if (others > 0 || digits.size() != 6) return std::nullopt;
    return digits;
}

void KivSendBlueChannel::note(const char *kind, const std::string &detail) {
    if (m_services.log) m_services.log->note(kind, detail);
}

std::filesystem::path KivSendBlueChannel::pairingURL() const {
    // The bundle identifier in the name keeps builds that share a support folder from reading each
    // other's pairing.
    const auto &id = m_services.bundleIdentifier;
    return m_services.supportFolder /
           ("phone-channel-pairing." + (id.empty() ? std::string("unknown") : id) + ".json");
}

void KivSendBlueChannel::attach(KivAppState *state) {
    m_state = state;
    // The pairing is restored only when all three members have the right type. `pairedAt` is
    // checked but not kept, and without a usable file the pairing stays as it was.
    if (auto bytes = brevane::files::readFile(pairingURL())) {
        const auto stored = json::parse(*bytes, nullptr, false);
        if (stored.is_object() && stored.contains("number") && stored["number"].is_string() &&
            stored.contains("line") && stored["line"].is_string() && stored.contains("pairedAt") &&
            stored["pairedAt"].is_number())
            setPairing({PairingState::paired, stored["number"], stored["line"]});
    }
    Consent consent;
    if (auto bytes = brevane::files::readFile(m_services.identity.supportURL(kConsentFile))) {
        try {
            consent = json::parse(*bytes).get<Consent>();
        } catch (const std::exception &) {
            consent = {}; // unreadable: never asked
        }
    }
    // Assigned directly, since setConsent would write the file that was just read.
    m_consent = consent;
    std::vector<std::string> texted;
    if (auto bytes = brevane::files::readFile(m_services.identity.supportURL(kTextedRemindersFile))) {
        const auto stored = json::parse(*bytes, nullptr, false);
        bool valid = stored.is_array();
        for (const auto &id : valid ? stored : json::array()) {
            // One entry that is no UUID discards the whole list, including the ids already
            // collected.
            if (!id.is_string() || !brevane::isUUID(id.get<std::string>())) {
                valid = false;
                break;
            }
            // Upper case makes one id written in two cases a single entry, and the order of first
            // appearance is kept.
            auto upper = brevane::text::upper(id.get<std::string>());
            if (std::find(texted.begin(), texted.end(), upper) == texted.end())
                texted.push_back(std::move(upper));
        }
        if (!valid) texted.clear();
    }
    m_textedReminders = std::move(texted);
    // Comes last because start looks at the pairing and the demo mode, and because the loop should
    // find consent and texted reminders already loaded.
    start();
}

void KivSendBlueChannel::start() {
    // Makes a second call harmless while the loop runs. This and the guards below return without a
    // word, so start has to be called again once a missing condition is met.
    if (m_loopRunning) return;
    if (!KivAI(m_services.telemetry).available()) return;
    if (!isPaired()) return;
    if (m_state && m_state->isDemoMode()) return;
    if (!m_listenLoop) return;
    // Set before the loop is handed control, so a start() called from inside it returns at once.
    m_loopRunning = true;
    m_listenLoop(*this);
}

void KivSendBlueChannel::stop() {
    // Remembered before the flag is cleared: the signal goes out only when a loop was running, and
    // a slot that answers it with start() finds the flag already down.
    const bool wasRunning = m_loopRunning;
    m_loopRunning = false;
    setListening(false);
    if (wasRunning) emit listenLoopStopped();
}

void KivSendBlueChannel::beginPairing(const QString &typed) {
    const auto read = readNumber(typed.toStdString(), m_services.region);
    // A refused number returns before the busy flag is raised, so nothing needs clearing and the
    // relay is not asked.
    if (!read.number) return setPairingError(QString::fromStdString(read.refusal));
    const auto &number = read.number;
    setBusy(true);
    setPairingError({});
    // The blocking part gets a pointer to the client and its own copy of the number; changes to
    // the channel's state are left to the two result handlers.
    m_registerWorker.start([client = &m_client, number = *number](
                               std::stop_token stop) { return client->registerNumber(number, stop); },
                           [this, number = *number](const KivSendBlue::Registered &registered) {
                               // codeSent is entered as soon as the relay has registered the
                               // number. The code itself comes only after the user has texted the
                               // tag to the line, which is why both are kept in the pairing.
                               setPairing({PairingState::codeSent, number, registered.line, registered.tag});
                               note("phone_pairing", "awaiting inbound");
                               setBusy(false);
                           },
                           [this](const std::exception_ptr &error) { failed(error, Call::registering); });
}

void KivSendBlueChannel::completePairing(const QString &typed) {
    const auto code = codeDigits(typed.toStdString());
    if (!code) return setPairingError(kBadCode);
    setBusy(true);
    setPairingError({});
    m_confirmWorker.start(
        [client = &m_client, code = *code](std::stop_token stop) { return client->confirm(code, stop); },
        [this](const std::pair<std::string, std::string> &bound) {
            // The pairing must be set before start() below, which returns at once unless paired.
            // The tag is left out because it has served its purpose.
            setPairing({PairingState::paired, bound.first, bound.second});
            persistPairing(bound.first, bound.second);
            note("phone_paired", "verified");
            start();
            setBusy(false);
        },
        [this](const std::exception_ptr &error) { failed(error, Call::confirming); });
}

void KivSendBlueChannel::unpair() {
    setBusy(true);
    // Shared by both outcomes, so the local pairing ends even when the relay cannot be reached.
    auto finish = [this] {
        // The loop is stopped while the pairing is still set, so slots of listenLoopStopped can
        // still read it.
        stop();
        setPairing({});
        setPairingError({});
        std::error_code ignored;
        // Without this the next attach would restore the pairing. The error_code overload keeps a
        // file that is already gone from throwing.
        std::filesystem::remove(pairingURL(), ignored);
        note("phone_unpaired", "by user");
        setBusy(false);
    };
    // The Mac unpairs whatever the relay answers.
    m_unpairWorker.start([client = &m_client](std::stop_token stop) { client->unpair(stop); }, finish,
                         [finish](const std::exception_ptr &) { finish(); });
}

void KivSendBlueChannel::startOver() {
    // Resets only this computer's view of the request; the relay is not told.
    setPairing({});
    setPairingError({});
}

// Each refusal in its own words: only a wrong code says the code didn't match.
void KivSendBlueChannel::failed(const std::exception_ptr &error, Call call) {
    try {
        // Rethrown to sort by type. The handlers run from specific to general, and a
        // KeyringUnavailable arrives as a Failure with an empty word, so its own sentence is shown
        // by the last branch there.
        std::rethrow_exception(error);
    } catch (const KivSendBlue::Unauthorized &refused) {
        const auto &word = refused.word();
        // While registering, every 403 reads the same; the words below matter only for a
        // confirmation.
        if (call == Call::registering)
            setPairingError(kRegisterRefused);
        else if (word == "bad_code")
            setPairingError(kCodeRefused);
        else if (word == "no_binding")
            setPairingError(kRequestEnded);
        else if (word == "bad_signature")
            setPairingError(kKeyRefused);
        else
            setPairingError(kConfirmRefused);
    } catch (const KivSendBlue::Failure &failure) {
        const auto &word = failure.word();
        if (word == "no_code_yet") {
            // The code only ever goes to the phone: say what to text, and from where.
            const auto &p = m_pairing;
            // Built here because only the channel knows the tag and line of the current pairing;
            // the client's own sentence cannot name them.
            setPairingError(QString::fromStdString(
                "No code is waiting for this computer. Text “" + pairingText(p.tag) + "” to " +
                (p.line.empty() ? std::string("the agent's number") : p.line) +
                " from your phone, then enter the code that comes back. A code lasts ten minutes and "
                "five tries."));
        } else if (word == "rate_limited") {
            // A waiting registration frees its place only when it ends, not within a minute.
            setPairingError(failure.limit() == "registrations_per_address" ? kTooManyWaiting : kTooMany);
        } else if (word == "stale_timestamp") {
            // The sentence is worked out from the two times taken with the answer, whereas whether
            // this computer is synced is asked only now.
            const auto &clock = failure.relayClock();
            setPairingError(clock ? QString::fromStdString(clockSentence(*clock, clockSynced())) : kClockOff);
        } else if (word == "device_taken") {
            // Two computers with one id (a settings folder copied over): this one takes its own.
            const bool renewed = m_client.renewDeviceID();
            if (renewed) note("phone_pairing", "relay device id renewed");
            setPairingError(renewed ? kIdentityRenewed : kIdentityNotRenewed);
        } else if (word == "bad_number") {
            setPairingError(kUndeliverable);
        } else {
            setPairingError(QString::fromUtf8(failure.what()));
        }
    } catch (const std::exception &e) {
        setPairingError(QString::fromUtf8(e.what()));
    } catch (...) {
        setPairingError(QStringLiteral("The relay was unreachable."));
    }
    // No branch returns early, so the busy flag falls after each kind of error, once its message
    // is set.
    setBusy(false);
}

bool KivSendBlueChannel::clockSynced() const {
    // A supplied check replaces the kernel's answer.
    if (m_services.clockSynced) return m_services.clockSynced();
    timex state{};
    const int clock = ::adjtimex(&state); // reads only: no mode bits set
    // A failed call, an error state or the unsynchronized bit each count as not synced, so a clock
    // whose state cannot be read is not vouched for.
    return clock != -1 && clock != TIME_ERROR && (state.status & STA_UNSYNC) == 0;
}

void KivSendBlueChannel::persistPairing(const std::string &number, const std::string &line) {
    // These are the three members attach insists on; renaming one or changing its type would make
    // it ignore the stored pairing.
    const auto bytes =
        json{{"number", number}, {"line", line}, {"pairedAt", brevane::Date::now().seconds}}.dump();
    try {
        brevane::files::writeAtomic(pairingURL(), bytes);
    } catch (const std::exception &e) {
        // The pairing just made still works in this run; without the file it is gone at the next
        // launch.
        note("persist_error", std::string("pairing: ") + e.what());
    }
}

void KivSendBlueChannel::persist(const std::string &bytes, const std::string &name) {
    try {
        // Resolves the name through the identity's support folder, where attach looks for the
        // consent and reminder files; the pairing has its own path.
        brevane::files::writeAtomic(m_services.identity.supportURL(name), bytes);
    } catch (const std::exception &e) {
        note("persist_error", name + ": " + e.what());
    }
}

void KivSendBlueChannel::setConsent(const Consent &consent) {
    // Memory first, so the new consent holds for this run even when the write fails.
    m_consent = consent;
    persist(json(consent).dump(), kConsentFile);
}

void KivSendBlueChannel::setTextedReminders(std::vector<std::string> ids) {
    m_textedReminders = std::move(ids);
    json value = json::array();
    for (const auto &id : m_textedReminders)
        value.push_back(brevane::text::upper(id));
    // The file holds upper-case ids whatever case was passed in, the form attach brings them to as
    // well.
    persist(value.dump(), kTextedRemindersFile);
}

void KivSendBlueChannel::setPairing(const Pairing &pairing) {
    // An equal value returns silently, so a slot that sets the same pairing again cannot loop. The
    // value is stored before the signal, so slots read the new one.
    if (m_pairing == pairing) return;
    m_pairing = pairing;
    emit pairingChanged();
}

void KivSendBlueChannel::setPairingError(const QString &error) {
    // Repeating a refusal signals nothing unless the error was cleared in between, as beginPairing
    // and completePairing do before they call the relay.
    if (m_pairingError == error) return;
    m_pairingError = error;
    emit pairingErrorChanged();
}

void KivSendBlueChannel::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged();
}

void KivSendBlueChannel::setListening(bool listening) {
    if (m_isListening == listening) return;
    m_isListening = listening;
    emit isListeningChanged();
}

} // namespace lumora
