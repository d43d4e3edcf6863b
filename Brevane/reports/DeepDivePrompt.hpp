#pragma once
// The request for an honest, evidence-based reading of the user's relationship with one person:
// the measured figures, the latest messages fenced as untrusted data, five fixed sections.
// Returns text only; pure, thread-safe.
#include <string>

#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/reports/PersonInsights.hpp"

namespace brevane::DeepDivePrompt {

// The last `recentCount` messages (none when 0 or negative), oldest first. A message cannot
// close or reopen the data block: marker words inside it are broken before they are placed.
// The calendar does not change the text.
std::string build(const std::string &name, const ContactThread &thread, const PersonInsights &insights,
                  int recentCount, const Calendar &calendar);

} // namespace brevane::DeepDivePrompt
