#pragma once
// An application state for the benchmarks that read one: its own folder under `work`, stand-in
// neighbours, services that send nothing, and a clock fixed at `now`.
#include "LumoraKivApp/platform/BundleInfo.hpp"
#include "LumoraKivApp/platform/UserDefaults.hpp"
#include "LumoraKivApp/relay/KivTelemetry.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include <filesystem>

namespace bench {

struct AppBenchState {
    AppBenchState(const std::filesystem::path &work, brevane::Date now)
        : defaults(work / "defaults.json"), telemetry(defaults, lumora::BundleInfo::fromStrings({}), "Linux"),
          services(telemetry), state(
                                   brevane::PlatformPaths::rootedAt(work / "home"), lumora::KivLaunchFlags{},
                                   [now] { return now; }, services, standIns.neighbours()) {}

    lumora::UserDefaults defaults;
    lumora::KivTelemetry telemetry;
    lumora::KivPassServices services;
    lumora::KivStandInNeighbours standIns;
    KivAppState state;
};

} // namespace bench
