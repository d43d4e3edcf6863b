/*
 * Adapts a KivCalendarStore to the KivAgentCalendar interface by forwarding each call. It keeps a
 * reference, not a copy, so the store must outlive the adapter.
 */
#pragma once
// The agent's calendar over the application's calendar store.
#include "LumoraKivApp/agent/KivAgentCalendar.hpp"
#include "LumoraKivApp/reminders/KivCalendarStore.hpp"

namespace lumora {

class KivStoreCalendar final : public KivAgentCalendar {
  public:
    explicit KivStoreCalendar(const KivCalendarStore &store) : m_store(store) {}
    bool isConnected() const override;
    std::vector<brevane::KivCalendar::Event> events(brevane::Date from, brevane::Date to) const override;

  private:
    const KivCalendarStore &m_store;
};

} // namespace lumora
