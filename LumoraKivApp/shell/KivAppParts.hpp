#pragma once
// One launch below its windows, built in the entry's order over its home (KivAppHome): the
// settings, usage telemetry, agent log, pass services, neighbours, phone and state, each over the
// home's folders and keyring and nothing else. main builds one; tests build the same to act as a
// user of that launch. A launch its home could not guard with the instance lock says so.
//
// Main thread. The home outlives this; the members go in reverse order, the state first.
#include "LumoraKivApp/intelligence/KivPassServices.hpp"
#include "LumoraKivApp/phone/KivAppPhone.hpp"
#include "LumoraKivApp/platform/BundleInfo.hpp"
#include "LumoraKivApp/platform/UserDefaults.hpp"
#include "LumoraKivApp/relay/KivAgentLog.hpp"
#include "LumoraKivApp/relay/KivTelemetry.hpp"
#include "LumoraKivApp/shell/KivAppHome.hpp"
#include "LumoraKivApp/shell/KivAppNeighbours.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"
#include "LumoraKivApp/state/KivLaunchFlags.hpp"

namespace lumora {

struct KivAppParts {
    KivAppParts(KivAppHome &home, const KivLaunchFlags &flags, BundleInfo bundleInfo);
    KivAppParts(const KivAppParts &) = delete;
    KivAppParts &operator=(const KivAppParts &) = delete;

    BundleInfo bundle;
    UserDefaults defaults;
    KivTelemetry telemetry;
    KivAgentLog agentLog;
    KivPassServices services;
    KivAppNeighbours neighbours;
    KivAppPhone phone; // its device keys live in the home's keyring, never in a file
    KivAppState state;
};

} // namespace lumora
