#pragma once
// Measures of one conversation: reply gaps and their medians, who starts conversations, the
// user's double texts and sessions. Pure functions over messages in list order (neighbours are
// compared as given, so a list out of date order yields negative gaps); thread-safe.
#include <cstdint>
#include <optional>
#include <vector>

#include "Brevane/sources/ContactThread.hpp"

namespace brevane::Metrics {

inline constexpr double kReplyWindowSeconds = 86400;     // a longer gap is no reply
inline constexpr double kNewConversationSeconds = 14400; // a longer silence can start one
inline constexpr double kDoubleTextMinSeconds = 600;     // strictly more than this
inline constexpr double kDoubleTextMaxSeconds = 14400;   // at most this

std::optional<double> median(std::vector<double> values);
// Gaps of replies made by the user (fromMe) or by the other side, in conversation order.
std::vector<double> replyGaps(const std::vector<RawMessage> &messages, bool fromMe);
std::optional<double> medianReplySeconds(const std::vector<RawMessage> &messages, bool fromMe);
std::optional<double> myInitiationRate(const std::vector<RawMessage> &messages);
std::int64_t myDoubleTextCount(const std::vector<RawMessage> &messages);
std::optional<double> myDoubleTextRate(const std::vector<RawMessage> &messages);
// Cut wherever a pause is strictly longer than gap; every session is non-empty.
std::vector<std::vector<RawMessage>> sessions(const std::vector<RawMessage> &messages, double gap);

} // namespace brevane::Metrics
