#pragma once
// The model instructions of the core's intelligence tools, kept apart from the logic that uses
// them. Texts are exact: the models were tuned against them. Pure functions, thread-safe.
#include <string>

namespace brevane::IntelligencePrompts {

// How to call the corpus tools through a fenced block, and which there are.
std::string corpusToolInstructions();
// The same for a conversation scoped to one person's thread.
std::string personToolInstructions();

} // namespace brevane::IntelligencePrompts
