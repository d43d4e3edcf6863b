#pragma once
// The process's launch flags, parsed once from its arguments: the one parser behind the
// application state, the QML-facing KivLaunchOptions and the later feature flags. A flag counts
// only as a whole argument. Plain value; thread-safe.
#include "LumoraKivApp/state/KivAppStateTypes.hpp"

#include <string>
#include <vector>

namespace lumora {

struct KivLaunchFlags {
    bool isDemoMode = false;      // any of the six demo flags
    bool isDemoFilmMode = false;  // "--demo-film"
    bool isDemoDraftMode = false; // "--demo-draft"
    KivAppStateTypes::Tab demoStartTab = KivAppStateTypes::Tab::desk;
    bool onboarding = false;         // "--onboarding": show onboarding again at this launch
    bool enablePhoneChannel = false; // "--enable-phone-channel"
    bool legacyAgent = false;        // "--legacy-agent"

    // `arguments` as the process received them: the first is the program and is skipped.
    static KivLaunchFlags parse(const std::vector<std::string> &arguments);

    bool operator==(const KivLaunchFlags &) const = default;
};

} // namespace lumora
