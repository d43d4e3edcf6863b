// What the agent's write tools report besides the change itself.
#include "LumoraKivApp/state/KivAppState.hpp"

#include <utility>

void KivAppState::agentActionCreated(std::string_view stage) { usageEvent("kiv_action_created", stage); }

void KivAppState::agentLogNote(std::string kind, std::string detail) {
    if (m_services.agentLog) m_services.agentLog->note(std::move(kind), std::move(detail));
}
