#pragma once
// The one place where report figures become whole numbers and text. A non-finite or
// out-of-range value has no whole number (none), so no caller reaches an undefined
// float-to-integer conversion. Texts are fixed en_US forms built with std::to_chars, so the
// process's locale changes nothing. Pure, thread-safe.
#include <cstdint>
#include <optional>
#include <string>

namespace brevane::Figures {

// Toward zero; none for NaN, infinities and values outside the int64 range.
std::optional<std::int64_t> truncated(double value);
// To the nearest whole number, halves away from zero; none as above.
std::optional<std::int64_t> rounded(double value);
// rate × 100 truncated ("0.29" gives 28: the product lies just below 29).
std::optional<std::int64_t> percent(double rate);

// "%.1f": one decimal place, correctly rounded, a point as decimal mark.
std::string oneDecimal(double value);
// "%d:%02d" of minute ÷ 60 and its remainder (1,385 gives "23:05").
std::string hourMinute(std::int64_t minuteOfDay);
// Digits grouped by commas in threes, en_US ("12,345", "-1,000").
std::string grouped(std::int64_t value);

} // namespace brevane::Figures
