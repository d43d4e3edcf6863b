#pragma once
// Cooperative cancellation: long work takes a std::stop_token and calls checkCancelled at its
// check points; Cancelled unwinds to the caller, who leaves state as it was.
#include <stdexcept>
#include <stop_token>

namespace brevane {

struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("cancelled") {}
};

inline void checkCancelled(const std::stop_token &token) {
    if (token.stop_requested()) throw Cancelled();
}

} // namespace brevane
