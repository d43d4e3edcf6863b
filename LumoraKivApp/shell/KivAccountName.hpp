#pragma once
// The full name of the logged-in account, the default of onboarding's name field.
#include <string>
#include <string_view>

namespace lumora::KivAccountName {

// The first comma-separated field of a passwd comment ("Ada Lovelace,Room 1,..." -> "Ada Lovelace").
std::string fromGecos(std::string_view gecos);
// The current user's full name from the passwd entry; empty when there is none.
std::string current();

} // namespace lumora::KivAccountName
