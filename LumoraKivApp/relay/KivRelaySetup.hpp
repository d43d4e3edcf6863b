#pragma once
// What stands between the application and its model when the relay is the reason: none set up
// in this build, an address the application will not send to, one that refuses the app secret,
// or one that cannot be reached at its address.
// One sentence each for the user, naming where it is set, so every page that meets the problem
// says the same thing. Pure; any thread.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::KivRelaySetup {

// badAddress: not a URL, or plain http to another machine; refused before any network use.
enum class Problem { none, notConfigured, badAddress, refused, unreachable };

// The README section that says how to point the application at a relay.
inline constexpr const char *kReadmeSection = "Connecting the relay";

// One plain sentence; empty for none. `address` is where the relay was looked for, already
// formatted as outside text; the bad-address and unreachable sentences name it.
std::string sentence(Problem problem, std::string_view address = {});

// What a failed relay call says about the relay: unreachable when nothing answered at its
// address, refused when it turned the app secret away, none when it answered in any other way;
// nullopt when the failure says nothing about it (cancelled, no relay set up, not a call).
// Work discovery and Ask both record their failures through this.
std::optional<Problem> problemOf(const std::exception_ptr &failure);

// What a failed relay call says to the user once the relay's set-up is not the reason: the relay
// client's own account (at capacity, a failed analysis); nullopt for any other failure, whose
// caller's own sentence stands. Every page that shows a failed model call says it through this.
std::optional<std::string> callFailureText(const std::exception_ptr &failure);

// True when the relay said it is at capacity: the one call failure every page words alike.
bool atCapacity(const std::exception_ptr &failure);

// True when trying again can help as things stand: a relay that was not running may be now,
// while a missing or refused secret needs the set-up changed first.
bool retryCanHelp(Problem problem);

} // namespace lumora::KivRelaySetup
