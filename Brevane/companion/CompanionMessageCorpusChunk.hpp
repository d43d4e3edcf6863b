#pragma once
// The corpus copy as it travels to a paired phone: the reference a snapshot names, the numbered
// chunks of messages, and the relay access that goes with them. Plain values; validity is asked
// for, never checked on decode. Thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Brevane/companion/CompanionCorpusMessage.hpp"

namespace brevane {

struct CompanionCorpusReference {
    std::int64_t schemaVersion = 0;
    std::string revision; // UUID; each chunk carries it as corpusRevision
    Date generatedAt;
    std::int64_t chunkCount = 0;
    std::int64_t messageCount = 0;
    std::optional<Date> earliestMessageAt;
    std::optional<Date> latestMessageAt;
    bool isTruncated = false;

    bool operator==(const CompanionCorpusReference &) const = default;

    bool isValid() const;
    // Same version, revision and counts; dates and truncation do not matter.
    bool hasSameContent(const CompanionCorpusReference &other) const;

    json::Json toJson(const DateCodec &dates = {}) const;
    static CompanionCorpusReference fromJson(const json::Json &value, const DateCodec &dates = {});
};

struct CompanionMessageCorpusChunk {
    static constexpr std::int64_t currentSchemaVersion = 1;
    static constexpr std::int64_t maximumMessages = 75000;
    static constexpr std::int64_t maximumMessagesPerChunk = 4000;
    static constexpr std::int64_t maximumChunks = 128;

    std::int64_t schemaVersion = 0;
    std::string corpusRevision;  // UUID
    std::int64_t chunkIndex = 0; // from 0
    std::int64_t chunkCount = 0;
    std::vector<CompanionCorpusMessage> messages;

    bool operator==(const CompanionMessageCorpusChunk &) const = default;

    bool isValid() const;

    json::Json toJson(const DateCodec &dates = {}) const;
    static CompanionMessageCorpusChunk fromJson(const json::Json &value, const DateCodec &dates = {});
};

// Stored and compared as given; nothing in it is parsed or checked.
struct CompanionRelayAccess {
    std::string baseURL;
    std::string accessToken;
    Date issuedAt;

    bool operator==(const CompanionRelayAccess &) const = default;

    json::Json toJson(const DateCodec &dates = {}) const;
    static CompanionRelayAccess fromJson(const json::Json &value, const DateCodec &dates = {});
};

} // namespace brevane
