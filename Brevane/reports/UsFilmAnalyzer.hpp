#pragma once
// The rules of the relationship story: the verified counts of a window, the preparation of a
// bounded, sanitized sample for a language model, and the checks of the plan it returns.
// Pure functions; thread-safe (the blocking patterns are compiled once and shared).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Brevane/companion/CompanionCorpusMessage.hpp"
#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/reports/UsFilmPlan.hpp"
#include "Brevane/reports/UsFilmPreparedRelationship.hpp"

namespace brevane::UsFilmAnalyzer {

inline constexpr std::size_t minimumMessages = 20;
inline constexpr std::size_t maximumPreparedMessages = 2500;
inline constexpr std::size_t maximumPreparedBytes = 240000;
inline constexpr std::size_t minimumBytes = 8000; // a smaller budget acts as this
inline constexpr std::size_t messageByteOverhead = 72;
inline constexpr std::size_t maximumMessageCharacters = 1200;
inline constexpr std::size_t maximumQuoteCharacters = 280;
inline constexpr double maximumExchangeGapSeconds = 172800;

// Counts over the messages as given (date, isFromMe and text are read); days and hours in the
// calendar's zone.
UsFilmStats statistics(const std::vector<CompanionCorpusMessage> &messages, const Calendar &calendar);

// None when the window, or what survives sanitizing, or the sample that fits the budget holds
// fewer than minimumMessages messages.
std::optional<UsFilmPreparedRelationship> prepare(const std::vector<CompanionCorpusMessage> &corpus,
                                                  const std::string &personID, const std::string &displayName,
                                                  DateInterval interval, const std::string &windowTitle,
                                                  const Calendar &calendar, std::size_t maximumMessages,
                                                  std::size_t maximumBytes);

// The indexes that pick `count` of n elements evenly, first and last included, ascending; all
// of them when count >= n.
std::vector<std::size_t> evenSampleIndexes(std::size_t n, std::size_t count);

// Throws UsFilmValidationError with the first problem met.
void validate(const UsFilmPlan &plan, const UsFilmPreparedRelationship &prepared, UsFilmTone requestedTone);
// Never throws: the beats that pass and every problem found.
UsFilmPlanReview review(const UsFilmPlan &plan, const UsFilmPreparedRelationship &prepared,
                        UsFilmTone requestedTone);

} // namespace brevane::UsFilmAnalyzer
