#pragma once
// The year in review over a set of direct conversations and a period: totals, top people,
// busiest day, streaks, reply speed, starts, last-text time, laughter, length, style, hours and
// emoji. A plain value with a JSON form; compute is pure and thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/JsonFields.hpp"
#include "Brevane/intelligence/TextStyle.hpp"
#include "Brevane/sources/ContactThread.hpp"

namespace brevane {

struct DateInterval {
    Date start;
    double duration = 0; // seconds
    Date end() const { return start.adding(duration); }
    bool contains(Date date) const { return start <= date && date <= end(); } // both ends count
    bool operator==(const DateInterval &) const = default;
};

struct WrappedStats {
    struct TopContact {
        std::string handleID;
        std::optional<std::string> displayName;
        std::int64_t count = 0; // messages in the period, both directions
        std::int64_t sent = 0;
        std::int64_t received = 0;
        bool operator==(const TopContact &) const = default;
    };
    struct DayCount {
        Date date; // the day's start in the calendar given to compute
        std::int64_t count = 0;
        bool operator==(const DayCount &) const = default;
    };
    struct ContactCount {
        std::string handleID;
        std::optional<std::string> displayName;
        std::int64_t count = 0; // days of a streak, or double texts
        bool operator==(const ContactCount &) const = default;
    };

    static constexpr std::size_t kTopContacts = 5;
    static constexpr double kSessionGapSeconds = 14400;
    static constexpr std::int64_t kShortestStreak = 2;
    static constexpr std::size_t kTopEmojis = 10;

    DateInterval interval;
    std::int64_t peopleCount = 0;
    std::int64_t totalMessages = 0;
    std::int64_t sentCount = 0;
    std::int64_t receivedCount = 0;
    std::vector<TopContact> topContacts; // at most 5, most messages first
    std::optional<DayCount> busiestDay;
    std::optional<ContactCount> longestStreak;
    std::optional<ContactCount> doubleTextChampion;
    std::optional<double> myMedianReplySeconds;
    std::optional<double> myInitiationRate; // share of sessions the user opened
    std::optional<std::int64_t> medianLastTextMinute;
    LaughterProfile laughter;
    std::optional<std::int64_t> myMedianLength; // characters
    std::optional<double> myQuestionRate;
    std::optional<double> myEmojiRate;
    std::optional<std::int64_t> peakHour;
    std::vector<std::int64_t> myHourlyHistogram;                   // 24 counters when computed
    std::optional<std::vector<TextStyle::EmojiCount>> myTopEmojis; // always set by compute

    bool operator==(const WrappedStats &) const = default;

    // Messages dated inside the interval (both ends included) count; threads with none drop out.
    static WrappedStats compute(const std::vector<ContactThread> &threads, DateInterval interval,
                                const Calendar &calendar);

    json::Json toJson(const DateCodec &dates = {}) const;
    // Throws json::DecodeError naming the key path of a missing or mistyped value.
    static WrappedStats fromJson(const json::Json &value, const DateCodec &dates = {});
};

} // namespace brevane
