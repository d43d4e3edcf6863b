#pragma once
// The neighbours the application runs with: the core library's, the lists subsystem's and the
// calendar over the user's iCalendar folder where they exist, the no-effect stand-ins for the
// rest, and the agent engine and phone channel the entry binds to the state. main, lumora-snap and the page
// test build the state with them, so the three agree. Outlives the state it is given to.
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"
#include "LumoraKivApp/intelligence/KivPassServices.hpp"
#include "LumoraKivApp/lists/KivListsNeighbours.hpp"
#include "LumoraKivApp/platform/IcsCalendarBackend.hpp"
#include "LumoraKivApp/platform/KivMessagesSender.hpp"
#include "LumoraKivApp/platform/UserDefaults.hpp"
#include "LumoraKivApp/reminders/KivCalendarStore.hpp"
#include "LumoraKivApp/shell/KivStoreCalendar.hpp"
#include "LumoraKivApp/state/KivCoreNeighbours.hpp"
#include "LumoraKivApp/state/KivNeighbours.hpp"

#include <atomic>
#include <memory>

namespace lumora {

class KivAppNeighbours {
  public:
    // `services` and `defaults` must outlive this: the lists' model passes use the services, and
    // the calendar keeps its folder in the defaults and notes skipped files in the agent log.
    KivAppNeighbours(const KivPassServices &services, UserDefaults &defaults);
    KivNeighbours neighbours();
    // The one calendar connection; the state attaches it after launch.
    KivCalendarStore &calendar() { return m_calendarStore; }
    // The entry's own neighbours, bound by the window wiring.
    KivAgentEngineService &engine() { return m_engine; }
    KivPhoneChannelService &phoneChannel() { return m_pairedPhone ? *m_pairedPhone : m_phoneChannel; }
    // The entry's real phone channel in place of the never-paired stand-in; outlives this.
    void usePhoneChannel(KivPhoneChannelService &channel) { m_pairedPhone = &channel; }
    // Messages through osascript, for the state and the phone.
    KivMessagesSenderService &messagesSender() { return m_messagesSender; }

  private:
    // Destroyed after the engine: waits a little for its stopped workers, which still use the
    // services, so they end before the services do.
    struct WorkerDrain {
        std::shared_ptr<const std::atomic<int>> count;
        ~WorkerDrain();
    };
    struct MessagesSender final : KivMessagesSenderService {
        void send(const std::string &text, const std::string &handleID) override {
            try {
                sender.send(text, handleID);
            } catch (const KivMessagesSender::SendFailure &failure) {
                throw SendFailure(failure.details());
            }
        }
        KivMessagesSender sender;
    };

    WorkerDrain m_drain;
    MessagesSender m_messagesSender;
    KivStandInNeighbours m_standIns;
    KivCoreNeighbours m_core;
    KivListsNeighbours m_lists;
    IcsCalendarBackend m_calendarFiles;
    KivCalendarStore m_calendarStore;
    KivStoreCalendar m_agentCalendar;
    KivRelationshipAgentEngine m_engine;
    KivStandInPhoneChannel m_phoneChannel;
    KivPhoneChannelService *m_pairedPhone = nullptr;
};

} // namespace lumora
