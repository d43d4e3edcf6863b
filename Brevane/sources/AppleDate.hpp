#pragma once
// Timestamps of the Messages and WhatsApp databases. Pure functions; thread-safe.
#include "Brevane/foundation/Date.hpp"

#include <cstdint>

namespace brevane::AppleDate {

// 2001-01-01T00:00:00Z, the reference point of the raw values.
inline constexpr Date epoch{0.0};

// A raw value below 10,000,000,000 (zero and negatives included) counts seconds, a larger one
// nanoseconds.
Date date(std::int64_t raw);

} // namespace brevane::AppleDate
