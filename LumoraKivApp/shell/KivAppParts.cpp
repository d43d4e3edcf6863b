#include "LumoraKivApp/shell/KivAppParts.hpp"

#include "Brevane/foundation/Date.hpp"

namespace lumora {

namespace {

// The neighbours the state is built with, the real phone channel in place of the stand-in.
KivNeighbours withPhone(KivAppNeighbours &neighbours, KivAppPhone &phone) {
    neighbours.usePhoneChannel(phone.neighbour());
    return neighbours.neighbours();
}

} // namespace

KivAppParts::KivAppParts(KivAppHome &home, const KivLaunchFlags &flags, BundleInfo bundleInfo)
    : bundle(std::move(bundleInfo)), defaults(UserDefaults::defaultLocation(home.paths())),
      telemetry(defaults, bundle), agentLog(home.paths().supportFolder), services(telemetry, &agentLog),
      neighbours(services, defaults),
      phone({telemetry, home.keychain(), &agentLog, home.paths().supportFolder,
             bundle.string("CFBundleIdentifier").value_or(""), neighbours.messagesSender()}),
      state(home.paths(), flags, &brevane::Date::now, services, withPhone(neighbours, phone)) {
    // Nothing above sends a usage event.
    telemetry.setDemoMode(flags.isDemoMode);
    if (home.lockOutcome() == KivInstanceLock::Outcome::unavailable)
        state.noteUnguarded(home.paths().supportFolder / KivInstanceLock::kFileName);
}

} // namespace lumora
