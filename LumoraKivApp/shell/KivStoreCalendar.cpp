/*
 * Answers the agent from the store: connected means its status is Connected and at least one
 * calendar ID is selected.
 */
#include "LumoraKivApp/shell/KivStoreCalendar.hpp"

namespace lumora {

bool KivStoreCalendar::isConnected() const {
    return m_store.status() == KivCalendarStore::Status::Connected && !m_store.selectedIDs().empty();
}

std::vector<brevane::KivCalendar::Event> KivStoreCalendar::events(brevane::Date from,
                                                                  brevane::Date to) const {
    return m_store.events(from, to);
}

} // namespace lumora
