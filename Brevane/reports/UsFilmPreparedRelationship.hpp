#pragma once
// The material of one relationship story as handed to a language model: a sanitized sample of
// the conversation with neutral ids ("m0001"), the window it covers and the verified counts of
// that window. Plain values with a JSON form; thread-safe as values are.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Brevane/reports/UsFilmStats.hpp"
#include "Brevane/reports/WrappedStats.hpp"

namespace brevane {

enum class UsFilmSpeaker { me, them };

std::string_view word(UsFilmSpeaker speaker);
std::optional<UsFilmSpeaker> usFilmSpeaker(std::string_view word); // exact

struct UsFilmMessage {
    std::string id; // "m0001" for the first of the sample
    Date date;
    UsFilmSpeaker speaker = UsFilmSpeaker::me;
    std::string text; // sanitized

    bool operator==(const UsFilmMessage &) const = default;

    json::Json toJson(const DateCodec &dates = {}) const;
    static UsFilmMessage fromJson(const json::Json &value, const DateCodec &dates = {});
};

struct UsFilmPreparedRelationship {
    std::string personID; // the person conversation's id
    std::string displayName;
    DateInterval interval; // the window the messages actually cover
    std::string windowTitle;
    std::vector<UsFilmMessage> messages; // oldest first
    UsFilmStats stats;                   // over every message of the window
    std::int64_t excludedMessageCount = 0;
    bool wasSampled = false;

    bool operator==(const UsFilmPreparedRelationship &) const = default;

    json::Json toJson(const DateCodec &dates = {}) const;
    static UsFilmPreparedRelationship fromJson(const json::Json &value, const DateCodec &dates = {});
};

} // namespace brevane
