#pragma once
// The paired phone as the state's phone-channel neighbour: the application entry binds the relay
// channel through it, in place of the never-paired stand-in.
#include "LumoraKivApp/phone/KivSendBlueChannel.hpp"
#include "LumoraKivApp/state/KivNeighbours.hpp"

namespace lumora {

class KivPhoneChannelNeighbour final : public KivPhoneChannelService {
  public:
    explicit KivPhoneChannelNeighbour(KivSendBlueChannel &channel) : m_channel(channel) {}
    void attach(::KivAppState &state, KivAgentEngineService &) override { m_channel.attach(&state); }
    bool isPaired() const override { return m_channel.isPaired(); }

  private:
    KivSendBlueChannel &m_channel;
};

} // namespace lumora
