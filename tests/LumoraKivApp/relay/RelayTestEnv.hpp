/*
 * Sets up telemetry whose settings live in a temporary directory and whose relay address and
 * secret come from bundle values, so relay clients can be run against a fake relay.
 */
#pragma once
// A KivTelemetry over a temporary user-defaults file and bundle values pointing at a fake relay.
#include "LumoraKivApp/relay/KivAI.hpp"
#include "LumoraKivApp/relay/KivTelemetry.hpp"

#include "tests/support/FakeRelay.hpp"
#include "tests/support/TestSupport.hpp"

#include <map>
#include <memory>
#include <string>

namespace lumora::test {

struct RelayEnv {
    explicit RelayEnv(const std::map<std::string, std::string> &bundleValues)
        : defaults(dir / "defaults.json"),
          telemetry(
              std::make_unique<KivTelemetry>(defaults, BundleInfo::fromStrings(bundleValues), "Linux 6.1")) {}
    explicit RelayEnv(const FakeRelay &relay, const std::string &secret = "app-secret")
        : RelayEnv(
              {{kRelayBaseURLKey, relay.baseURL()}, {kRelaySecretKey, secret}, {kShortVersionKey, "1.4"}}) {}

    KivAI ai() { return KivAI(*telemetry); }

    // The order matters: defaults is built from dir and telemetry from defaults, and they are
    // destroyed the other way round.
    TempDir dir;
    UserDefaults defaults;
    std::unique_ptr<KivTelemetry> telemetry;
};

} // namespace lumora::test
