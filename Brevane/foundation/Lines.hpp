#pragma once
// Lines of a note kept while its file refused writes, merged onto the file as it is now.
#include <optional>
#include <string>

namespace brevane::text {

// A text changed while its file could not take it, put onto the file as it is now, line by
// line: lines `kept` added since `written` are added (once), lines it removed go, and lines
// written to the file since stay where they are. No `written` adds every kept line not there yet.
std::string mergeLines(const std::string &current, const std::optional<std::string> &written,
                       const std::string &kept);

} // namespace brevane::text
