/*
 * Builds the phone's parts in member order, identity, channel, conversation, neighbour; each later
 * part takes an earlier one, so that order must hold.
 */
#include "LumoraKivApp/phone/KivAppPhone.hpp"

namespace lumora {

KivAppPhone::KivAppPhone(const Services &services)
    : m_identity(services.keychain, services.supportFolder, services.bundleIdentifier, services.log),
      m_channel(
          {services.telemetry, m_identity, services.log, services.supportFolder, services.bundleIdentifier}),
      m_conversation({m_channel, services.sender, services.log, &services.telemetry, {}, {}}),
      m_neighbour(m_channel, &m_conversation) {}

} // namespace lumora
