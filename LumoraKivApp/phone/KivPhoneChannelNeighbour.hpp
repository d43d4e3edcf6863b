/*
 * Adapts the relay channel, a Qt object, to the plain C++ service interface that the application
 * state talks to. Queries and commands are passed straight to the channel, with QString and
 * std::string converted on the way, and the channel's own pairing enum is translated to the
 * service's. The only state kept here is the set of signal connections behind the one change
 * callback. The channel is held by reference and must outlive this object.
 */
#pragma once
// The paired phone as the state's phone-channel neighbour: the application entry binds the relay
// channel through it, in place of the never-paired stand-in, and the conversation that answers
// the phone gets the state and the engine with it.
#include "LumoraKivApp/phone/KivPhoneConversation.hpp"
#include "LumoraKivApp/phone/KivSendBlueChannel.hpp"
#include "LumoraKivApp/state/KivNeighbours.hpp"

#include <QObject>

#include <functional>
#include <string>
#include <vector>

namespace lumora {

class KivPhoneChannelNeighbour final : public KivPhoneChannelService {
  public:
    // The conversation, when given, outlives this.
    explicit KivPhoneChannelNeighbour(KivSendBlueChannel &channel,
                                      KivPhoneConversation *conversation = nullptr)
        : m_channel(channel), m_conversation(conversation) {}
    void attach(::KivAppState &state, KivAgentEngineService &engine) override {
        // Before the channel's attach, which may start the loop.
        if (m_conversation) m_conversation->attach(state, engine);
        m_channel.attach(&state);
    }
    bool isPaired() const override { return m_channel.isPaired(); }
    PairingState pairingState() const override {
        // Translated case by case, not by a cast, so the two enums may order their values
        // differently.
        switch (m_channel.pairingState()) {
        case KivSendBlueChannel::PairingState::unpaired:
            return PairingState::unpaired;
        case KivSendBlueChannel::PairingState::codeSent:
            return PairingState::codeSent;
        case KivSendBlueChannel::PairingState::paired:
            return PairingState::paired;
        }
        // Reached only for a value outside the enumerators above; it then reads as not paired.
        return PairingState::unpaired;
    }
    std::string pairedNumber() const override { return m_channel.pairing().number; }
    std::string pairingLine() const override { return m_channel.pairing().line; }
    std::string pairingText() const override {
        return KivSendBlueChannel::pairingText(m_channel.pairing().tag);
    }
    bool busy() const override { return m_channel.busy(); }
    std::string pairingError() const override { return m_channel.pairingError().toStdString(); }
    void beginPairing(const std::string &number) override {
        m_channel.beginPairing(QString::fromStdString(number));
    }
    void completePairing(const std::string &code) override {
        m_channel.completePairing(QString::fromStdString(code));
    }
    void unpair() override { m_channel.unpair(); }
    void startOver() override { m_channel.startOver(); }
    void setOnPairingChange(const std::function<void()> &onChange) override {
        // A new callback replaces the old one: the old connections are cut first, or each change
        // would call both. An empty callback only disconnects.
        for (auto &connection : m_connections)
            QObject::disconnect(connection);
        m_connections.clear();
        if (!onChange) return;
        // These connections name no receiver object, so the callback runs in the thread that emits
        // and stays connected until the next call here or the channel's end. Whatever onChange
        // captures must live that long.
        m_connections = {QObject::connect(&m_channel, &KivSendBlueChannel::pairingChanged, onChange),
                         QObject::connect(&m_channel, &KivSendBlueChannel::busyChanged, onChange),
                         QObject::connect(&m_channel, &KivSendBlueChannel::pairingErrorChanged, onChange)};
    }

  private:
    KivSendBlueChannel &m_channel;
    KivPhoneConversation *m_conversation;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace lumora
