// The phone channel's texts and rules.
#include "Brevane/intelligence/KivPhoneProactive.hpp"

#include "Brevane/foundation/Json.hpp"
#include "Brevane/foundation/Text.hpp"
#include "Brevane/intelligence/KivChannelFormatting.hpp"

namespace brevane::KivPhoneProactive {

// The extern declaration in the header gives this constant external linkage; a plain const at
// namespace scope would be private to this file.
const std::string_view consentAsk = "Also \u2014 want a short brief here on weekday mornings? What moved "
                                    "overnight, what's due, who's waiting. Yes or no.";

namespace {

// Names the set_morning_brief tool and its enabled argument literally, so a renamed tool needs
// this text changed too. The closing line feed puts the user's reply on a line of its own.
constexpr std::string_view kOfferContext =
    "[CONTEXT: You just offered the user a short texted brief on weekday mornings. Their message below "
    "may answer that offer. If they accept, call set_morning_brief with enabled true, honoring any time "
    "or days they name (default 08:00, weekdays), and confirm in one short line. If they decline, call "
    "set_morning_brief with enabled false and acknowledge briefly. If their message is unrelated to the "
    "offer, ignore this context and answer it normally.]\n";

// Keys are compared for equality only; without zero padding they do not sort by date. A changed
// format would no longer match a stored lastSentDay, and a brief already sent that day could go
// out again.
std::string dayKeyOf(const dates::LocalComponents &local) {
    return std::to_string(local.year) + "-" + std::to_string(local.month) + "-" + std::to_string(local.day);
}

} // namespace

void to_json(nlohmann::ordered_json &out, const MorningBrief &brief) {
    out = nlohmann::ordered_json::object();
    out["enabled"] = brief.enabled;
    out["minutesFromMidnight"] = brief.minutesFromMidnight;
    out["includeWeekends"] = brief.includeWeekends;
    json::putOptional(out, "lastSentDay", brief.lastSentDay);
}

void from_json(const nlohmann::json &in, MorningBrief &brief) {
    json::requireObject(in, "morning brief");
    brief.enabled = json::getBool(in, "enabled");
    brief.minutesFromMidnight = json::getInt(in, "minutesFromMidnight");
    brief.includeWeekends = json::getBool(in, "includeWeekends");
    brief.lastSentDay = json::optString(in, "lastSentDay");
}

void to_json(nlohmann::json &out, const Consent &consent) {
    out = nlohmann::json::object();
    json::putOptional(out, "askedAt", consent.askedAt);
    json::putOptional(out, "offerRouted", consent.offerRouted);
}

void from_json(const nlohmann::json &in, Consent &consent) {
    json::requireObject(in, "consent");
    consent.askedAt = json::optDouble(in, "askedAt");
    consent.offerRouted = json::optBool(in, "offerRouted");
}

std::string dayKey(Date date) { return dayKeyOf(dates::localComponents(date)); }

// shouldSend() builds its key from the calendar it is given, so a lastSentDay to be compared there
// has to come from the same calendar. The overload above uses the default time zone and may name
// another day around midnight.
std::string dayKey(Date date, const Calendar &calendar) { return dayKeyOf(calendar.components(date)); }

// Only askedAt closes the offer; offerRouted plays no part, so an offer the user never answered is
// not repeated.
bool shouldAskConsent(const Consent &consent, bool hasAnsweredQuery) {
    return !consent.askedAt && hasAnsweredQuery;
}

std::string offerContext(std::string_view reply) { return std::string(kOfferContext) + std::string(reply); }

bool shouldSend(const MorningBrief &brief, Date now, const Calendar &calendar) {
    if (!brief.enabled) return false;
    const auto local = calendar.components(now);
    if (brief.lastSentDay && *brief.lastSentDay == dayKeyOf(local)) return false;
    // Weekdays 1 and 7 are the two weekend days, Sunday and Saturday.
    const bool weekend = local.weekday == 1 || local.weekday == 7;
    if (!brief.includeWeekends && weekend) return false;
    const std::int64_t minute = std::int64_t{local.hour} * 60 + local.minute;
    // A brief set for 480 is due from 08:00 to 10:30 (630), both minutes included. One set for
    // 1380 (23:00) ends with the day, because minute never exceeds 1439 and starts again at 0.
    return minute >= brief.minutesFromMidnight && minute <= brief.minutesFromMidnight + briefWindowMinutes;
}

std::string briefText(std::string_view headline, std::string_view body) {
    std::string plain = KivChannelFormatting::plainText(body);
    // The limit applies to the plain text, after formatting is removed. Trimming the cut text
    // keeps a blank from standing before the ellipsis, which comes on top of the 500 characters.
    if (text::characterCount(plain) > briefBodyLimit)
        plain = text::trim(text::prefix(plain, briefBodyLimit)) + "\u2026";
    if (plain.empty()) return std::string(headline);
    return std::string(headline) + "\n\n" + plain;
}

std::string reminderText(std::string_view title, const std::optional<std::string> &personName) {
    if (personName && !personName->empty())
        return "Reminder: " + std::string(title) + " \u2014 " + *personName + ".";
    return "Reminder: " + std::string(title) + ".";
}

bool isSendConfirmation(std::string_view input) {
    const std::string lowered = text::lower(text::trim(input));
    const std::size_t first = lowered.find_first_not_of(".!");
    // Empty input or nothing but "." and "!" ends here; substr() below would throw on a start of
    // npos.
    if (first == std::string::npos) return false;
    const std::size_t last = lowered.find_last_not_of(".!");
    const std::string_view core = std::string_view(lowered).substr(first, last - first + 1);
    // The whole text has to match, so "Send it!!" confirms while "send it tomorrow" does not.
    return core == "send" || core == "send it";
}

Split splitDraft(std::string_view answer) {
    const std::size_t at = answer.find(draftMarker);
    if (at == std::string_view::npos) return {std::string(answer), std::nullopt};
    Split out{text::trim(answer.substr(0, at)), std::nullopt};
    // Only the first marker splits the answer; a later one stays inside the draft as ordinary
    // text.
    std::string draft = text::trim(answer.substr(at + draftMarker.size()));
    if (!draft.empty()) out.draft = std::move(draft);
    return out;
}

std::string draftOffer(std::string_view personName) {
    return "Reply SEND and I'll text that to " + std::string(personName) +
           " from your Messages. Anything else drops it.";
}

std::string draftSent(std::string_view personName) {
    return "Sent to " + std::string(personName) + " \u2014 it's in your Messages thread.";
}

} // namespace brevane::KivPhoneProactive
