/*
 * Declares nested value records: a person or group summary owns its lists and counters outright,
 * so copying a summary copies everything below it. Every record has its own pair of JSON methods.
 * Those that hold a date, directly or through their month points, take a DateCodec, and the others
 * take none. Equality is defaulted throughout, so a newly declared field joins the comparison by
 * itself.
 */
#pragma once
// One summary per person and per group chat of a companion snapshot, with the small records
// they share (laughter counts, word counts, month points). Figures are carried as read: no
// decoder checks a value. Plain values; thread-safe as values are.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Brevane/foundation/JsonFields.hpp"

namespace brevane {

struct CompanionLaughterSummary {
    std::int64_t hahaCount = 0;
    std::int64_t capsHahaCount = 0;
    std::int64_t lolCount = 0;
    std::int64_t laughEmojiCount = 0;

    // Computed from the four counters on each call, so it cannot drift from them: 3, 1, 4 and 2
    // give 10. A counter added to the record must be added to this sum as well.
    std::int64_t total() const {
        return hahaCount + capsHahaCount + lolCount + laughEmojiCount;
    } // not written

    // Compares the counters, not their sum: 2, 0, 1, 0 and 0, 0, 3, 0 both total 3 but are
    // unequal.
    bool operator==(const CompanionLaughterSummary &) const = default;

    json::Json toJson() const;
    static CompanionLaughterSummary fromJson(const json::Json &value);
};

struct CompanionWordCount {
    std::string word;
    std::int64_t count = 0;

    bool operator==(const CompanionWordCount &) const = default;

    json::Json toJson() const;
    static CompanionWordCount fromJson(const json::Json &value);
};

struct CompanionTrendPoint {
    Date month; // its start
    std::int64_t count = 0;
    double myShare = 0;
    // An empty optional is distinct from a warmth of 0, in operator== too, so test it before
    // reading.
    std::optional<double> warmth;

    // The doubles are compared exactly, without tolerance, and a point holding NaN is not even
    // equal to itself.
    bool operator==(const CompanionTrendPoint &) const = default;

    json::Json toJson(const DateCodec &dates = {}) const;
    static CompanionTrendPoint fromJson(const json::Json &value, const DateCodec &dates = {});
};

struct CompanionPersonSummary {
    std::string id;
    std::optional<std::string> displayName;
    std::int64_t sentCount = 0;
    std::int64_t receivedCount = 0;
    // Both dates are plain members, so a person summary cannot express a missing interaction. A
    // group summary can, through its optional lastInteraction.
    Date firstInteraction;
    Date lastInteraction;
    std::optional<double> myMedianReplySeconds;
    std::optional<double> theirMedianReplySeconds;
    std::optional<double> myInitiationRate;
    std::optional<double> myDoubleTextRate;
    std::optional<double> myQuestionRate;
    std::optional<double> myEmojiRate;
    std::optional<double> myAverageLength;
    CompanionLaughterSummary myLaughter;
    // The type fixes no length and the default is empty, so check the size before indexing by
    // hour.
    std::vector<std::int64_t> myHourlyHistogram;
    std::optional<std::int64_t> myMedianLastTextMinuteOfDay;
    std::optional<double> lengthVsBaseline;
    std::optional<double> replyVsBaseline;
    double balance = 0;
    std::optional<std::string> headline;
    std::optional<std::int64_t> rank;
    std::optional<std::vector<CompanionWordCount>> commonLanguage; // absent differs from empty
    std::optional<std::vector<CompanionTrendPoint>> monthlyTrend;

    bool operator==(const CompanionPersonSummary &) const = default;

    json::Json toJson(const DateCodec &dates = {}) const;
    static CompanionPersonSummary fromJson(const json::Json &value, const DateCodec &dates = {});
};

struct CompanionGroupMemberSummary {
    std::string id;
    std::optional<std::string> displayName;
    bool isMe = false;
    std::int64_t count = 0;
    double share = 0;
    std::int64_t laughs = 0;
    double laughRate = 0;
    std::int64_t initiations = 0;

    bool operator==(const CompanionGroupMemberSummary &) const = default;

    json::Json toJson() const;
    static CompanionGroupMemberSummary fromJson(const json::Json &value);
};

struct CompanionGroupSummary {
    std::string id;
    std::optional<std::string> displayName;
    std::int64_t participantCount = 0;
    std::int64_t totalMessages = 0;
    std::optional<std::int64_t> myRank;
    std::string role;
    std::string roleSummary;
    std::vector<std::int64_t> hourlyHistogram;
    std::optional<Date> lastInteraction;
    std::vector<CompanionGroupMemberSummary> members;
    std::optional<std::vector<CompanionWordCount>> commonLanguage;
    // Equality of the lists depends on order: the same points in another sequence make two
    // summaries unequal.
    std::optional<std::vector<CompanionTrendPoint>> monthlyTrend;

    bool operator==(const CompanionGroupSummary &) const = default;

    json::Json toJson(const DateCodec &dates = {}) const;
    static CompanionGroupSummary fromJson(const json::Json &value, const DateCodec &dates = {});
};

} // namespace brevane
