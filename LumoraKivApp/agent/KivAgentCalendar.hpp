#pragma once
// What the agent's calendar tools read: whether a calendar is connected with at least one
// calendar switched on, and the events of the switched-on calendars. The application's calendar
// store is adapted to it where the engine is built; tests adapt a store over fixture files.
//
// Main thread only, like the store behind it.
#include "Brevane/foundation/Date.hpp"
#include "Brevane/intelligence/KivCalendar.hpp"

#include <vector>

class KivAgentCalendar {
  public:
    virtual ~KivAgentCalendar() = default;
    // Connected and at least one calendar switched on (the rule of the drafts' availability).
    virtual bool isConnected() const = 0;
    // The events overlapping [from, to), earliest start first.
    virtual std::vector<brevane::KivCalendar::Event> events(brevane::Date from, brevane::Date to) const = 0;
};
