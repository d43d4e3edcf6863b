#pragma once
// The two launch flags the agent side reads, taken once from the parsed command line and constant
// for the process: whether the phone-channel rows show, and whether runs use the lean loop (the
// checkpointed runtime only with "--legacy-agent", matched as a whole argument).
#include "LumoraKivApp/state/KivLaunchFlags.hpp"

namespace lumora {

struct KivFeatureFlags {
    bool phoneChannel = false;
    bool leanAgentLoop = true;

    static KivFeatureFlags from(const KivLaunchFlags &flags);

    bool operator==(const KivFeatureFlags &) const = default;
};

} // namespace lumora
