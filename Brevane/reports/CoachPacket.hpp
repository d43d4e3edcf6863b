#pragma once
// One self-contained prompt asking a model for two or three replies to a conversation in the
// user's own voice, with the conversation's measured figures and its latest messages quoted as
// untrusted evidence. Lives with the reports because it reads their records. Pure; thread-safe.
#include <optional>
#include <string>

#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/sources/ContactThread.hpp"

namespace brevane::CoachPacket {

// The figures block is left out for a thread too small to report on.
std::string build(const std::string &question, const std::string &contactName, const ContactThread &thread,
                  int recentCount, const Calendar &calendar, const std::optional<std::string> &situation,
                  const std::optional<std::string> &tone);

} // namespace brevane::CoachPacket
