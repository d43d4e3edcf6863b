#pragma once
// The one record in which the responder hands a paired phone everything derived it shows:
// an overview of the period, person and group summaries, nudges, the circle, the archetype,
// the privacy state and, when remote work is allowed, the corpus reference and relay access.
// No field holds a message. Nothing is checked on decode; schemaVersion is kept as read.
// Plain values; thread-safe as values are.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Brevane/companion/CompanionCircle.hpp"
#include "Brevane/companion/CompanionMessageCorpusChunk.hpp"
#include "Brevane/companion/CompanionNudge.hpp"
#include "Brevane/companion/CompanionPrivacy.hpp"
#include "Brevane/companion/CompanionSummaries.hpp"

namespace brevane {

struct CompanionRankedPerson {
    std::string id;
    std::optional<std::string> displayName;
    std::int64_t rank = 0;
    std::int64_t count = 0;
    std::int64_t sent = 0;
    std::int64_t received = 0;

    bool operator==(const CompanionRankedPerson &) const = default;

    json::Json toJson() const;
    static CompanionRankedPerson fromJson(const json::Json &value);
};

struct CompanionDatedCount {
    Date date; // the day's start
    std::int64_t count = 0;

    bool operator==(const CompanionDatedCount &) const = default;

    json::Json toJson(const DateCodec &dates = {}) const;
    static CompanionDatedCount fromJson(const json::Json &value, const DateCodec &dates = {});
};

struct CompanionRankedCount {
    std::string id;
    std::optional<std::string> displayName;
    std::int64_t count = 0; // days of a streak, or double texts

    bool operator==(const CompanionRankedCount &) const = default;

    json::Json toJson() const;
    static CompanionRankedCount fromJson(const json::Json &value);
};

struct CompanionEmojiCount {
    std::string emoji;
    std::int64_t count = 0;

    bool operator==(const CompanionEmojiCount &) const = default;

    json::Json toJson() const;
    static CompanionEmojiCount fromJson(const json::Json &value);
};

// A start and a length in seconds; JSON {"start": date, "duration": real}.
struct CompanionDateInterval {
    Date start;
    double duration = 0;

    bool operator==(const CompanionDateInterval &) const = default;
};

struct CompanionOverview {
    CompanionDateInterval interval;
    std::int64_t peopleCount = 0;
    std::int64_t totalMessages = 0;
    std::int64_t sentCount = 0;
    std::int64_t receivedCount = 0;
    std::vector<CompanionRankedPerson> topPeople;
    std::optional<CompanionDatedCount> busiestDay;
    std::optional<CompanionRankedCount> longestStreak;
    std::optional<CompanionRankedCount> doubleTextChampion;
    std::optional<double> myMedianReplySeconds;
    std::optional<double> myInitiationRate;
    std::optional<std::int64_t> medianLastTextMinute;
    CompanionLaughterSummary laughter;
    std::optional<std::int64_t> myMedianLength;
    std::optional<double> myQuestionRate;
    std::optional<double> myEmojiRate;
    std::optional<std::int64_t> peakHour;
    std::vector<std::int64_t> myHourlyHistogram;
    std::vector<CompanionEmojiCount> myTopEmojis;

    bool operator==(const CompanionOverview &) const = default;

    json::Json toJson(const DateCodec &dates = {}) const;
    static CompanionOverview fromJson(const json::Json &value, const DateCodec &dates = {});
};

struct CompanionSnapshot {
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    std::string revision; // UUID, upper-case; requests, results and receipts name it
    std::optional<std::string> sourceResponderDeviceID;
    Date generatedAt;
    std::optional<Date> sourceModifiedAt;
    CompanionPrivacyStatus privacy;
    CompanionOverview overview;
    std::vector<CompanionPersonSummary> people;
    std::vector<CompanionGroupSummary> groups; // missing or null reads as empty
    std::vector<CompanionNudge> nudges;        // missing or null reads as empty
    std::vector<CompanionCirclePerson> circle; // missing or null reads as empty
    std::optional<CompanionArchetype> archetype;
    std::optional<CompanionCorpusReference> corpus;
    std::optional<CompanionRelayAccess> relayAccess;

    json::Json toJson(const DateCodec &dates = {}) const;
    // Throws json::DecodeError naming the key path of the first failing value.
    static CompanionSnapshot fromJson(const json::Json &value, const DateCodec &dates = {});
};

} // namespace brevane
