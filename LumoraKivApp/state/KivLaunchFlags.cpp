/*
 * Turns the process's arguments into a KivLaunchFlags value by looking up each known flag among
 * them; unknown arguments are ignored, and an absent flag keeps its default or reads false.
 */
#include "LumoraKivApp/state/KivLaunchFlags.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace lumora {

namespace {

// Demo mode is on when one of these is present, so a demo flag missing from this list would not
// set isDemoMode.
constexpr std::array<std::string_view, 6> kDemoFlags = {
    "--demo", "--demo-film", "--demo-draft", "--demo-agent", "--demo-relationships", "--demo-contacts"};

} // namespace

KivLaunchFlags KivLaunchFlags::parse(const std::vector<std::string> &arguments) {
    std::vector<std::string_view> flags;
    // The size check matters because begin() + 1 on an empty list is undefined. The views point
    // into `arguments`, and none outlives this call.
    if (arguments.size() > 1) flags.assign(arguments.begin() + 1, arguments.end());
    const auto has = [&flags](std::string_view flag) {
        return std::find(flags.begin(), flags.end(), flag) != flags.end();
    };

    KivLaunchFlags result;
    result.isDemoFilmMode = has("--demo-film");
    result.isDemoDraftMode = has("--demo-draft");
    // The first present wins, in this order.
    if (has("--demo-agent"))
        result.demoStartTab = KivAppStateTypes::Tab::agent;
    else if (has("--demo-relationships"))
        result.demoStartTab = KivAppStateTypes::Tab::relationships;
    else if (has("--demo-contacts"))
        result.demoStartTab = KivAppStateTypes::Tab::contacts;
    result.isDemoMode = std::any_of(kDemoFlags.begin(), kDemoFlags.end(), has);
    result.onboarding = has("--onboarding");
    result.enablePhoneChannel = has("--enable-phone-channel");
    result.legacyAgent = has("--legacy-agent");
    return result;
}

} // namespace lumora
