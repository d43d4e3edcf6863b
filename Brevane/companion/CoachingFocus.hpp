#pragma once
// The coaching context the user picks (everyday, dating, work, partner): its title, symbol,
// the guidance a coach prompt places under its focus heading, starter questions and quick
// adjustments for drafted replies. Immutable tables; thread-safe.
#include <array>
#include <optional>
#include <string_view>

#include "Brevane/foundation/Json.hpp"

namespace brevane {

enum class CoachingFocus { general, dating, work, partner };

namespace CoachingFocuses {

inline constexpr std::array<CoachingFocus, 4> all{CoachingFocus::general, CoachingFocus::dating,
                                                  CoachingFocus::work, CoachingFocus::partner};

std::string_view id(CoachingFocus focus); // the stored word, "general" ...
// Exactly one of the four words, letter case included; none otherwise.
std::optional<CoachingFocus> fromWord(std::string_view word);

std::string_view title(CoachingFocus focus);
std::string_view systemImage(CoachingFocus focus);
std::string_view guidance(CoachingFocus focus);
const std::array<std::string_view, 3> &personStarters(CoachingFocus focus);
const std::array<std::string_view, 3> &generalStarters(CoachingFocus focus);
const std::array<std::string_view, 3> &draftTweaks(CoachingFocus focus);

json::Json toJson(CoachingFocus focus);
// Throws json::DecodeError for anything but one of the four words.
CoachingFocus fromJson(const json::Json &value);

} // namespace CoachingFocuses
} // namespace brevane
