#pragma once
// What the relay web service accepts, in one place: the relay starts from these figures and the
// application keeps its requests within them.
#include <cstddef>

namespace brevane::net {

// The largest "/v1/chat" body the relay reads unless its operator sets another
// ("limits.max_body_bytes"); a larger one is refused with 413 before any of it goes upstream.
inline constexpr std::size_t kRelayMaxChatBodyBytes = std::size_t{8} * 1024 * 1024;

} // namespace brevane::net
