/*
 * Takes the account's full name from its passwd comment, cut at the first comma; without a comma
 * find gives npos and the whole text stays.
 */
#include "LumoraKivApp/shell/KivAccountName.hpp"

#include <pwd.h>
#include <unistd.h>

namespace lumora::KivAccountName {

std::string fromGecos(std::string_view gecos) { return std::string(gecos.substr(0, gecos.find(','))); }

std::string current() {
    const passwd *entry = getpwuid(getuid()); // NOLINT(concurrency-mt-unsafe): main thread only
    if (entry == nullptr || entry->pw_gecos == nullptr) return {};
    return fromGecos(entry->pw_gecos);
}

} // namespace lumora::KivAccountName
