#pragma once
// What stands between the application and its model when the relay is the reason: none set up
// in this build, or one that refuses the app secret. One sentence each for the user, naming
// where it is set, so every page that meets the problem says the same thing. Pure; any thread.
#include <string>

namespace lumora::KivRelaySetup {

enum class Problem { none, notConfigured, refused };

// The README section that says how to point the application at a relay.
inline constexpr const char *kReadmeSection = "Connecting the relay";

// One plain sentence; empty for none.
std::string sentence(Problem problem);

} // namespace lumora::KivRelaySetup
