/*
 * Derives the agent's flags from launch flags; legacyAgent inverted gives leanAgentLoop.
 */
#include "LumoraKivApp/agent/KivFeatureFlags.hpp"

namespace lumora {

KivFeatureFlags KivFeatureFlags::from(const KivLaunchFlags &flags) {
    return KivFeatureFlags{flags.enablePhoneChannel, !flags.legacyAgent};
}

} // namespace lumora
