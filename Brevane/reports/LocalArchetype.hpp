#pragma once
// Names the user's texter archetype for the year without a model: the first of nine fixed
// tests over the yearly statistics decides, and the body quotes the deciding figure. Pure.
#include "Brevane/reports/Archetype.hpp"
#include "Brevane/reports/WrappedStats.hpp"

namespace brevane::LocalArchetype {

Archetype name(const WrappedStats &stats);

} // namespace brevane::LocalArchetype
