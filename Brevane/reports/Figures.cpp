/*
 * Turns doubles into whole numbers or text; the conversions to a whole number all pass through one
 * range check. Rounding and scaling happen before that check, so a product that overflows to
 * infinity also ends as none.
 */
#include "Brevane/reports/Figures.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace brevane::Figures {

std::optional<std::int64_t> truncated(double value) {
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    // The bounds differ on purpose: 2^63 is one more than the largest int64, while -2^63 still
    // fits.
    if (!std::isfinite(value) || value >= kLimit || value < -kLimit) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> rounded(double value) { return truncated(std::round(value)); }

std::optional<std::int64_t> percent(double rate) { return truncated(rate * 100); }

std::string oneDecimal(double value) {
    std::array<char, 400> buffer{}; // DBL_MAX written in fixed notation fits
    auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 1);
    return {buffer.data(), result.ptr};
}

std::string hourMinute(std::int64_t minuteOfDay) {
    const std::int64_t hours = minuteOfDay / 60, minutes = minuteOfDay % 60;
    std::string out = std::to_string(hours) + ":";
    if (minutes >= 0 && minutes < 10) out += '0';
    return out + std::to_string(minutes);
}

std::string grouped(std::int64_t value) {
    const std::string digits = std::to_string(value);
    const std::size_t start = value < 0 ? 1 : 0;
    std::string out = digits.substr(0, start);
    const std::size_t count = digits.size() - start;
    for (std::size_t i = 0; i < count; ++i) {
        // A comma goes in when the digits left are a multiple of three: 1234567 gets one before
        // the 2 and one before the 5.
        if (i > 0 && (count - i) % 3 == 0) out += ',';
        out += digits[start + i];
    }
    return out;
}

} // namespace brevane::Figures
