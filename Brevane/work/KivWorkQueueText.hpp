#pragma once
// Text rules shared by the work-item builders: cue tests, context windows, title rewriting,
// stable identifiers and the overdue boost. Internal to the work area (the builder and its
// tests); pure and thread-safe.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Brevane/work/KivWorkQueue.hpp"

namespace brevane::KivWorkQueue::detail {

// Lower-cased, U+2019 as an apostrophe, line feeds as spaces, trimmed.
std::string cueForm(std::string_view text);

bool containsCompletionCue(std::string_view text);
bool isContextDependent(std::string_view text);

// At most eight messages before the anchor, the anchor, and at most two after it.
std::vector<RawMessage> contextWindow(const std::vector<RawMessage> &messages, std::ptrdiff_t index);

std::optional<std::string> firstName(const std::optional<std::string> &name);

std::string replyTitle(std::string_view text, std::string_view person);
std::string requestTitle(std::string_view text, std::string_view person);
std::string promiseTitle(std::string_view text, std::string_view person,
                         const std::optional<std::string> &relatedRequest);

// kind word, "-", FNV-1a 64 hex of "kind|handle|unixSeconds|text".
std::string stableID(Kind kind, std::string_view handle, const RawMessage &evidence);

double overdueTimingBoost(std::string_view text, double ageHours);

} // namespace brevane::KivWorkQueue::detail
