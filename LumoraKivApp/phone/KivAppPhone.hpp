#pragma once
// The application's phone, as the entry builds it: this Mac's device identity, the relay
// channel, the conversation that answers the paired phone, and the neighbour through which the
// window wiring attaches them to the state and the engine. The entry hands `neighbour()` to the
// application's neighbours in place of the never-paired stand-in.
//
// Main thread. Everything in `Services` outlives this; the members go in reverse order, so the
// conversation's worker is joined before the channel it uses goes.
#include "LumoraKivApp/phone/KivDeviceIdentity.hpp"
#include "LumoraKivApp/phone/KivPhoneChannelNeighbour.hpp"
#include "LumoraKivApp/phone/KivPhoneConversation.hpp"
#include "LumoraKivApp/phone/KivSendBlueChannel.hpp"
#include "LumoraKivApp/platform/Keychain.hpp"
#include "LumoraKivApp/relay/KivAgentLog.hpp"
#include "LumoraKivApp/relay/KivTelemetry.hpp"
#include "LumoraKivApp/state/KivNeighbours.hpp"

#include <filesystem>
#include <string>

namespace lumora {

class KivAppPhone {
  public:
    struct Services {
        KivTelemetry &telemetry;
        Keychain &keychain; // holds the device keys
        KivAgentLog *log = nullptr;
        std::filesystem::path supportFolder;
        std::string bundleIdentifier; // "" when the bundle has none
        KivMessagesSenderService &sender;
    };

    explicit KivAppPhone(const Services &services);
    KivAppPhone(const KivAppPhone &) = delete;
    KivAppPhone &operator=(const KivAppPhone &) = delete;

    KivSendBlueChannel &channel() { return m_channel; }
    KivPhoneConversation &conversation() { return m_conversation; }
    KivPhoneChannelService &neighbour() { return m_neighbour; }

  private:
    KivDeviceIdentity m_identity;
    KivSendBlueChannel m_channel;
    KivPhoneConversation m_conversation;
    KivPhoneChannelNeighbour m_neighbour;
};

} // namespace lumora
