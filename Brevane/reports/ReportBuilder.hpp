#pragma once
// Per-contact statistics of one direct conversation and the overall report over many, with
// their JSON form. Records are plain values; building is pure and thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/JsonFields.hpp"
#include "Brevane/intelligence/TextStyle.hpp"
#include "Brevane/reports/Activity.hpp"
#include "Brevane/sources/ContactThread.hpp"

namespace brevane {

struct ContactReport {
    std::string handleID;
    std::optional<std::string> displayName;
    std::int64_t sentCount = 0;
    std::int64_t receivedCount = 0;
    Date firstMessage;
    Date lastMessage;
    std::optional<double> myMedianReplySeconds;
    std::optional<double> theirMedianReplySeconds;
    std::optional<double> myInitiationRate;
    std::optional<double> myDoubleTextRate;
    std::optional<double> myQuestionRate;
    std::optional<double> myEmojiRate;
    std::optional<double> myAverageLength;
    LaughterProfile myLaughter;
    std::vector<std::int64_t> myHourlyHistogram; // 24 counters when built; decoding keeps any length
    std::optional<std::int64_t> myMedianLastTextMinuteOfDay;

    bool operator==(const ContactReport &) const = default;

    json::Json toJson(const DateCodec &dates = {}) const;
    // Throws json::DecodeError naming the key path of a missing or mistyped value.
    static ContactReport fromJson(const json::Json &value, const DateCodec &dates = {});
};

struct OverallReport {
    Date generatedAt;
    std::int64_t totalMessages = 0; // every message of every thread given
    std::int64_t contactCount = 0;
    std::vector<ContactReport> contacts;

    bool operator==(const OverallReport &) const = default;

    json::Json toJson(const DateCodec &dates = {}) const;
    static OverallReport fromJson(const json::Json &value, const DateCodec &dates = {});
};

namespace ReportBuilder {

inline constexpr std::size_t minimumMessages = 10;

// None for a conversation of fewer than minimumMessages messages.
std::optional<ContactReport> contactReport(const ContactThread &thread, const Calendar &calendar);
// The first `top` reports in the threads' order (no sorting); a negative top keeps none.
OverallReport overallReport(const std::vector<ContactThread> &threads, int top, const Calendar &calendar,
                            Date now);

} // namespace ReportBuilder
} // namespace brevane
