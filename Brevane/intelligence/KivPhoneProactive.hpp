#pragma once
// The phone channel's own texts and their rules: the one-time morning-brief offer and its
// record (the consent), the texted morning-brief setting and when it is due, the brief,
// reminder and draft texts, the SEND confirmation and the split of an answer from its draft.
// Pure functions and plain values; nothing reads a clock; safe from any thread.
#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Date.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brevane::KivPhoneProactive {

struct MorningBrief {
    bool enabled = false;
    std::int64_t minutesFromMidnight = 0; // local time of day the brief becomes due (480 = 08:00)
    bool includeWeekends = false;
    std::optional<std::string> lastSentDay; // dayKey() of the local day of the last brief

    bool operator==(const MorningBrief &) const = default;
};

// {"enabled", "minutesFromMidnight", "includeWeekends", "lastSentDay"} in that order; the last
// one left out when absent.
void to_json(nlohmann::ordered_json &out, const MorningBrief &brief);
// Throws json::DecodeError when one of the first three keys is missing or mistyped.
void from_json(const nlohmann::json &in, MorningBrief &brief);

// The record of the one-time offer. Neither field is ever cleared once set.
struct Consent {
    std::optional<double> askedAt;   // seconds since 2001; set just before the offer is texted
    std::optional<bool> offerRouted; // the next text went to the agent with the offer context

    bool operator==(const Consent &) const = default;
};
// {"askedAt": number, "offerRouted": bool}, absent fields left out (the empty consent is {}).
void to_json(nlohmann::json &out, const Consent &consent);
// Null reads as absent; throws json::DecodeError on a wrong type or a non-object.
void from_json(const nlohmann::json &in, Consent &consent);

inline constexpr double draftSendWindow = 600;     // seconds an offered draft waits for SEND
inline constexpr std::size_t briefBodyLimit = 500; // characters of the brief's body
inline constexpr int briefWindowMinutes = 150;     // due from the set time to this much later
inline constexpr std::string_view draftMarker = "---DRAFT---";

extern const std::string_view consentAsk;

// "2025-3-5": local year, month and day without leading zeros (default time zone).
std::string dayKey(Date date);
std::string dayKey(Date date, const Calendar &calendar);

// Not yet asked, and one of the user's questions was answered.
bool shouldAskConsent(const Consent &consent, bool hasAnsweredQuery);
// The offer context, a line feed, then the user's text.
std::string offerContext(std::string_view reply);
// Enabled, not sent today, a weekday unless weekends are included, and within the window
// from the set minute to 150 minutes later (both ends; never past midnight).
bool shouldSend(const MorningBrief &brief, Date now, const Calendar &calendar);
// The headline, a blank line and the plain body cut to 500 characters with "…"; the headline
// alone when the body is empty.
std::string briefText(std::string_view headline, std::string_view body);
std::string reminderText(std::string_view title, const std::optional<std::string> &personName);
// "send" or "send it" in any case, with outer white space and outer "." and "!" ignored.
bool isSendConfirmation(std::string_view text);

struct Split {
    std::string message;
    std::optional<std::string> draft;
    bool operator==(const Split &) const = default;
};
// At the first draft marker: the trimmed message before it and the trimmed draft after it
// (none when empty). Without a marker the answer comes back unchanged.
Split splitDraft(std::string_view answer);
std::string draftOffer(std::string_view personName);
std::string draftSent(std::string_view personName);

} // namespace brevane::KivPhoneProactive
