#pragma once
// Finds the name of the person a coaching question is about ("reply to Sam about dinner" gives
// "Sam"), so a caller can pick that conversation. Pure; the pattern is compiled once and shared
// safely across threads.
#include <optional>
#include <string>
#include <string_view>

namespace brevane::QuestionParser {

std::optional<std::string> contactName(std::string_view question);

} // namespace brevane::QuestionParser
