/*
 * Hands a raw database timestamp unchanged to the shared conversion in dates.
 */
#include "Brevane/sources/AppleDate.hpp"

namespace brevane::AppleDate {

Date date(std::int64_t raw) { return dates::fromAppleTimestamp(raw); }

} // namespace brevane::AppleDate
