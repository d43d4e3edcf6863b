#include "Brevane/intelligence/KivSmartListQuery.hpp"

#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <string>
#include <system_error>

namespace brevane::KivSmartListQuery {

namespace {

using Kind = Intent::Kind;

constexpr std::int64_t kMaxDays = 3'650;

bool containsAny(std::string_view text, std::initializer_list<std::string_view> keywords) {
    for (const auto keyword : keywords)
        if (text.find(keyword) != std::string_view::npos) return true;
    return false;
}

std::int64_t cappedProduct(std::int64_t value, std::int64_t factor) {
    if (value > kMaxDays / factor) return kMaxDays; // also keeps the product inside 64 bits
    return std::min(value * factor, kMaxDays);
}

struct Duration {
    std::u32string_view digits;
    std::u32string_view unit; // "day", "week" or "month"; a longer unit word only adds letters
};

// The leftmost match of (\d+)\s*(day|days|week|weeks|month|months), \d and \s as the expression
// engine reads them (decimal digits of any script, Unicode white space), in one pass. An engine
// tries every start inside a run of digits and reads the rest of the run from each, which grows
// with the square of a pasted run; every start inside one run ends at the same place, so its
// first digit is the only start worth trying.
std::optional<Duration> firstDuration(std::u32string_view text) {
    static constexpr std::u32string_view kUnits[] = {U"day", U"week", U"month"};
    const auto isDigit = [](char32_t c) { return text::decimalValue(c) >= 0; };
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isDigit(text[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        std::size_t unitAt = i;
        while (unitAt < text.size() && text::isWhiteSpaceOrNewline(text[unitAt]))
            ++unitAt;
        for (const auto unit : kUnits)
            if (text.substr(unitAt).starts_with(unit)) return Duration{text.substr(start, i - start), unit};
    }
    return std::nullopt;
}

} // namespace

std::optional<std::int64_t> durationDays(std::string_view normalised) {
    const std::u32string codePoints = text::toCodePoints(normalised);
    if (const auto found = firstDuration(codePoints)) {
        // Other scripts' digits count as digits but, like the integer reader, only ASCII parses.
        std::string digits;
        for (const char32_t c : found->digits)
            digits += c < 0x80 ? static_cast<char>(c) : '?';
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error == std::errc() && end == digits.data() + digits.size()) {
            if (found->unit == U"week") return cappedProduct(value, 7);
            if (found->unit == U"month") return cappedProduct(value, 30);
            return std::min(value, kMaxDays);
        }
    }
    if (containsAny(normalised, {"this week", "last week"})) return 7;
    if (containsAny(normalised, {"this month", "last month"})) return 30;
    return std::nullopt;
}

std::optional<Parsed> parse(std::string_view request) {
    const std::string text = text::trim(text::replaceAll(text::lower(request), "\u2019", "'"));
    if (text.empty()) return std::nullopt;
    const auto days = [&text](std::int64_t fallback) { return durationDays(text).value_or(fallback); };

    if (containsAny(text, {"promise", "promised", "committed"}))
        return Parsed{Intent::of(Kind::promises), "Open promises"};
    if (containsAny(text, {"request", "asked me", "asks from"}))
        return Parsed{Intent::of(Kind::requests), "Requests to handle"};
    if (containsAny(text, {"reply", "replies", "questions waiting"}))
        return Parsed{Intent::of(Kind::replies), "Replies to send"};
    if (containsAny(
            text, {"needs me", "need me", "open loop", "waiting on me", "what should i do", "what do i owe"}))
        return Parsed{Intent::of(Kind::openLoops), "People who need you"};
    if (containsAny(text, {"haven't spoken", "have not spoken", "not spoken", "haven't talked",
                           "have not talked", "quiet", "stale", "reconnect"})) {
        const auto n = days(30);
        return Parsed{Intent::withDays(Kind::quiet, n), "Quiet for " + std::to_string(n) + "+ days"};
    }
    if (containsAny(text, {"new contact", "new people", "just met", "met recently"})) {
        const auto n = days(30);
        return Parsed{Intent::withDays(Kind::fresh, n), "New in the last " + std::to_string(n) + " days"};
    }
    if (containsAny(text, {"active", "spoken to", "talked to", "in touch"})) {
        const auto n = days(7);
        return Parsed{Intent::withDays(Kind::active, n), "Active in the last " + std::to_string(n) + " days"};
    }
    if (containsAny(text, {"everyone", "all contacts", "all people"}))
        return Parsed{Intent::of(Kind::all), "All contacts"};
    return std::nullopt;
}

} // namespace brevane::KivSmartListQuery
