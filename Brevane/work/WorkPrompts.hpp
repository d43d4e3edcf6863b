#pragma once
// The model instructions of the work passes, kept apart from the logic that sends them. Texts are
// exact: the models were tuned against them. Pure functions, thread-safe.
#include <string>
#include <string_view>
#include <vector>

namespace brevane::WorkPrompts {

// The reply-selection prompt's lines before the candidates, `pick` written in decimal; the last
// one opens the untrusted data block that kReplySelectionEnd closes.
std::vector<std::string> replySelectionHead(int pick);
inline constexpr std::string_view kReplySelectionEnd = "END UNTRUSTED CANDIDATE DATA";

// The triage gate's system prompt, with the current local date and time as written.
std::string triageSystem(std::string_view localNow);

} // namespace brevane::WorkPrompts
