/*
 * Passes onboarding events on to usageEvent with their arguments unchanged.
 */
#include "LumoraKivApp/state/KivAppState.hpp"

void KivAppState::onboardingEvent(std::string_view name, std::string_view stage,
                                  std::optional<double> value) {
    usageEvent(name, stage, value);
}
