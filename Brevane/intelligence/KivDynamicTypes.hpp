#pragma once
// The model side of proposed relationship types: the symbols a type may use, the system prompt
// that asks for proposals, and the validator that turns the model's answer into safe proposals.
// Stateless; pure functions, thread-safe.
#include "Brevane/intelligence/KivTypeProposal.hpp"

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brevane::KivDynamicTypes {

// In prompt order; the first is also the fallback.
inline constexpr std::array<std::string_view, 16> allowedSymbols{
    "person.2.fill", "briefcase.fill",     "star.fill",  "heart.fill",         "figure.run", "camera.fill",
    "banknote.fill", "graduationcap.fill", "house.fill", "hammer.fill",        "airplane",   "leaf.fill",
    "music.note",    "cross.case.fill",    "book.fill",  "gamecontroller.fill"};
inline constexpr std::string_view kFallbackSymbol = allowedSymbols[0];

inline constexpr std::size_t kMaxEntries = 8;   // entries of the answer looked at
inline constexpr std::size_t kMaxProposals = 6; // proposals kept
inline constexpr std::size_t kMinNameCharacters = 2;
inline constexpr std::size_t kMaxNameCharacters = 24;
inline constexpr std::size_t kRationaleCharacters = 160;

// `now` is the current local date and time, already formatted by the caller.
std::string systemPrompt(std::string_view now);

// The proposals an answer holds, in answer order. Names are unique without regard to case and
// never an existing group's; members are keys of knownHandleIDs (returned as the caller wrote
// them), at least two per proposal, each in one proposal only. Anything malformed is dropped;
// never fails.
std::vector<KivTypeProposal> validate(std::string_view text, const std::set<std::string> &knownHandleIDs,
                                      const std::vector<std::string> &existingGroupNames);

} // namespace brevane::KivDynamicTypes
