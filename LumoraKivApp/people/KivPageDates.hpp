#pragma once
// Date texts of the person and list pages through ICU: a skeleton in the user's locale and the
// calendar's zone ("MMM", "EEEEjmm"). Pure; any thread.
#include "Brevane/foundation/Calendar.hpp"
#include "Brevane/foundation/Date.hpp"

#include <string>
#include <string_view>

namespace lumora::KivPageDates {

// The locale's best pattern for the skeleton; empty when ICU refuses the locale or skeleton.
std::string format(brevane::Date date, std::string_view skeleton, const brevane::Calendar &calendar,
                   const std::string &locale);

} // namespace lumora::KivPageDates
