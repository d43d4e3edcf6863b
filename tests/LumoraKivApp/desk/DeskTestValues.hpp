/*
 * Builds work items, reminders, tasks and dates with fixed defaults, so a Desk test spells out
 * just the values it is about, and turns results back into lists of ids to compare.
 */
#pragma once
// Small builders for the Desk tests: work items, reminders, tasks and dates in one zone.
#include "Brevane/foundation/Calendar.hpp"
#include "LumoraKivApp/desk/KivDeskModel.hpp"

#include <string>

namespace lumora::test {

// Created on the first call and kept until the program ends, so the reference stays valid.
inline const brevane::Calendar &berlin() {
    static const brevane::Calendar calendar("Europe/Berlin");
    return calendar;
}

inline brevane::Date berlinAt(int year, int month, int day, int hour = 0, int minute = 0) {
    return berlin().date(year, month, day, hour, minute);
}

inline KivDeskModel::Item workItem(const std::string &id, const std::string &handle = "+15550109999",
                                   const std::string &title = "Send the deck") {
    KivDeskModel::Item item;
    item.id = id;
    item.handleID = handle;
    // An empty title falls back to the id: workItem("a", "h", "") is titled "a".
    item.title = title.empty() ? id : title;
    item.reason = "They asked.";
    return item;
}

inline KivDeskModel::Reminder reminder(const std::string &id, brevane::Date dueAt) {
    // Created one hour before it is due.
    return {id, "+15550109999", "Call back " + id, dueAt, dueAt.adding(-3600), std::nullopt};
}

inline brevane::KivManualTask manualTask(const std::string &id, std::optional<brevane::Date> dueAt,
                                         brevane::Date createdAt) {
    brevane::KivManualTask task;
    task.id = id;
    task.title = "Task " + id;
    task.dueAt = dueAt;
    task.createdAt = createdAt;
    return task;
}

inline brevane::KivScheduledAgentTask agentTask(const std::string &id, brevane::Date nextFireAt) {
    brevane::KivScheduledAgentTask task;
    task.id = id;
    task.title = "Agent " + id;
    task.cadence = "once";
    // A fixed 86400 seconds earlier, which is not the same wall time across a clock change.
    task.createdAt = nextFireAt.adding(-86400);
    task.nextFireAt = nextFireAt;
    return task;
}

// Keeps the order of the items, so a comparison also checks sorting.
inline std::vector<std::string> ids(const std::vector<KivDeskModel::Item> &items) {
    std::vector<std::string> out;
    for (const auto &item : items)
        out.push_back(item.id);
    return out;
}

// For types that offer id() as a method, where ids reads a field.
template <class T> std::vector<std::string> entryIDs(const std::vector<T> &entries) {
    std::vector<std::string> out;
    for (const auto &entry : entries)
        out.push_back(entry.id());
    return out;
}

} // namespace lumora::test
