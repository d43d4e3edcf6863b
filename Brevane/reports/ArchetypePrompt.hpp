#pragma once
// Asks a model to name the user's texter archetype from the yearly statistics (no contact name
// reaches the prompt) and reads its plain-text answer. Pure, thread-safe.
#include <string>

#include "Brevane/reports/Archetype.hpp"
#include "Brevane/reports/WrappedStats.hpp"

namespace brevane::ArchetypePrompt {

std::string build(const WrappedStats &stats);
// First line the title (markdown marks and quotes trimmed), the rest the body; never fails.
Archetype parse(const std::string &response);

} // namespace brevane::ArchetypePrompt
