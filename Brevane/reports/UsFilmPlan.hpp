#pragma once
// The plan a language model writes for a relationship story (tone, opening and closing cards,
// four to six beats), the review of such a plan and the errors that reject it. Plain values;
// the plan's JSON uses snake_case keys. Thread-safe as values are.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Brevane/reports/UsFilmStats.hpp"

namespace brevane {

enum class UsFilmTone { sweet, funny };
enum class UsFilmBeatKind { stat, quote, exchange, signature };

namespace UsFilmWords {
inline constexpr std::array<UsFilmTone, 2> allTones{UsFilmTone::sweet, UsFilmTone::funny};
std::string_view word(UsFilmTone tone);
std::string_view word(UsFilmBeatKind kind);
std::optional<UsFilmTone> tone(std::string_view word);     // exact
std::optional<UsFilmBeatKind> kind(std::string_view word); // exact
} // namespace UsFilmWords

struct UsFilmCopy {
    std::string headline;
    std::string body;

    bool operator==(const UsFilmCopy &) const = default;
};

struct UsFilmBeat {
    std::string id;
    UsFilmBeatKind kind = UsFilmBeatKind::stat;
    std::string caption;
    std::optional<UsFilmStatKey> statKey;      // "stat_key", left out when absent
    std::vector<std::string> sourceMessageIDs; // "source_message_ids", always written

    bool operator==(const UsFilmBeat &) const = default;

    json::Json toJson() const;
    static UsFilmBeat fromJson(const json::Json &value);
};

struct UsFilmPlan {
    static constexpr std::int64_t supportedSchemaVersion = 3;

    std::int64_t schemaVersion = 0;
    UsFilmTone tone = UsFilmTone::sweet;
    UsFilmCopy opening;
    std::vector<UsFilmBeat> beats;
    UsFilmCopy closing;

    bool operator==(const UsFilmPlan &) const = default;

    json::Json toJson() const;
    // Throws json::DecodeError naming the key path of a missing, mistyped or unknown value.
    static UsFilmPlan fromJson(const json::Json &value);
};

// What review found; not stored.
struct UsFilmPlanReview {
    std::vector<UsFilmBeat> validBeats;      // plan order
    std::vector<std::string> rejectionCodes; // each once, ascending
    bool schemaAndToneAreValid = false;
    bool openingIsValid = false;
    bool closingIsValid = false;

    bool operator==(const UsFilmPlanReview &) const = default;
};

// The first problem validation met; what() is the text for the user.
class UsFilmValidationError : public std::runtime_error {
  public:
    enum class Case {
        unsupportedSchema,
        wrongTone,
        invalidStructure,
        invalidCopy,
        unsupportedStatistic,
        missingMessage,
        unsafeQuote,
    };

    explicit UsFilmValidationError(Case value);
    Case value() const { return m_value; }
    // The review code of this error raised by a beat of that kind ("invalid_quote", ...).
    std::string rejectionCode(UsFilmBeatKind kind) const;

    static std::string_view text(Case value);

  private:
    Case m_value;
};

} // namespace brevane
