#pragma once
// The model instructions of the application's intelligence passes, kept apart from the logic
// that sends them. Texts are exact: the models were tuned against them. Pure functions,
// thread-safe.
#include "Brevane/foundation/Date.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::KivPrompts {

// The desk brief's system prompt, with the current local date and time as written.
std::string deskBriefSystem(std::string_view now);

// The follow-through heartbeat's system prompt, with the current local date and time as written
// and the most promotions one check may make.
std::string heartbeatSystem(std::string_view localNow, std::int64_t maxPromotions);

// Work discovery's system prompt at the given time, closing with the titles the user dismissed.
std::string workDiscoverySystem(brevane::Date now, const std::vector<std::string> &dismissedTitles);

} // namespace lumora::KivPrompts
