#pragma once
// Text rules of the agent's tools that no other area uses: case- and accent-blind containment,
// words as runs of letters and digits, and the named relative date of a contact line. Pure;
// safe from any thread (ICU's default locale is read per call).
#include "Brevane/foundation/Date.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace KivAgentText {

// Lower-cased with every non-spacing mark removed after canonical decomposition, then composed:
// "Renée" and "RENEE" fold alike.
std::string foldCaseAndDiacritics(std::string_view text);
// Whether `text` contains `part`, letter case and diacritics aside. An empty part is never found.
bool containsIgnoringCaseAndDiacritics(std::string_view text, std::string_view part);
// Maximal runs of letters, marks and digits; every other character separates. Not lower-cased.
std::vector<std::string> alphanumericWords(std::string_view text);
// "yesterday", "2 weeks ago", "in 3 days": the largest non-zero calendar unit between the two
// dates, in the default locale's named wording.
std::string relativeDate(brevane::Date date, brevane::Date now);

} // namespace KivAgentText
