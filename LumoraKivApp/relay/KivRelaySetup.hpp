#pragma once
// What stands between the application and its model when the relay is the reason: none set up
// in this build, one that refuses the app secret, or one that cannot be reached at its address.
// One sentence each for the user, naming where it is set, so every page that meets the problem
// says the same thing. Pure; any thread.
#include <string>
#include <string_view>

namespace lumora::KivRelaySetup {

enum class Problem { none, notConfigured, refused, unreachable };

// The README section that says how to point the application at a relay.
inline constexpr const char *kReadmeSection = "Connecting the relay";

// One plain sentence; empty for none. `address` is the relay's "host:port" as configured (only
// the unreachable sentence names it; empty when the address does not parse).
std::string sentence(Problem problem, std::string_view address = {});

// True when trying again can help as things stand: a relay that was not running may be now,
// while a missing or refused secret needs the set-up changed first.
bool retryCanHelp(Problem problem);

} // namespace lumora::KivRelaySetup
