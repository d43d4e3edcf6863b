#pragma once
// A calendar backend answering what the test sets. Each read takes the calendars and events as
// they are when it starts; a gate holds reads so a test can land them late or out of order.
#include "LumoraKivApp/platform/KivCalendarBackend.hpp"

#include <atomic>
#include <future>
#include <thread>

namespace lumora::test {

class ScriptedCalendarBackend : public KivCalendarBackend {
  public:
    class Scripted final : public Snapshot {
      public:
        Scripted(std::vector<CalendarInfo> list, std::vector<Event> found)
            : m_list(std::move(list)), m_found(std::move(found)) {}
        const std::vector<CalendarInfo> &calendars() const override { return m_list; }
        std::vector<Event> events(brevane::Date, brevane::Date,
                                  const std::vector<std::string> &) const override {
            return m_found;
        }

      private:
        std::vector<CalendarInfo> m_list;
        std::vector<Event> m_found;
    };

    int authorization = kFullAccess;
    std::vector<CalendarInfo> list;
    std::vector<Event> found;
    std::optional<std::filesystem::path> picked;
    std::optional<std::shared_future<void>> gate; // while set, reads started now wait for it
    // What each read made, in order: gone once the store dropped it.
    mutable std::vector<std::weak_ptr<const Snapshot>> made;
    // Set when a read ran on the thread that asked for it.
    std::shared_ptr<std::atomic<bool>> ranOnCaller = std::make_shared<std::atomic<bool>>(false);

    int authorizationStatus() const override { return authorization; }
    std::optional<std::filesystem::path> folder() const override { return picked; }
    void setFolder(const std::optional<std::filesystem::path> &folder) override { picked = folder; }
    Read reader(std::shared_ptr<const Snapshot>) const override {
        auto snapshot = std::make_shared<const Scripted>(list, found);
        made.push_back(snapshot);
        return [snapshot, gate = gate, caller = std::this_thread::get_id(),
                ranOnCaller = ranOnCaller](std::stop_token) -> std::shared_ptr<const Snapshot> {
            if (gate) gate->wait();
            if (std::this_thread::get_id() == caller) ranOnCaller->store(true);
            return snapshot;
        };
    }
};

} // namespace lumora::test
