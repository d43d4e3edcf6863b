/*
 * Gives each kind of relay failure its user-facing text and decides which failures are worth
 * repeating.
 */
#include "LumoraKivApp/relay/KivAIError.hpp"

namespace lumora {

namespace {

const char *describe(KivAIError::Kind kind) {
    switch (kind) {
    case KivAIError::Kind::relayFailed:
        return "Ostrel couldn't complete that analysis. Try again.";
    case KivAIError::Kind::notConfigured:
        return "Relationship intelligence is not configured in this build.";
    case KivAIError::Kind::atCapacity:
        return "Relationship intelligence is temporarily at capacity.";
    case KivAIError::Kind::unreachable:
        return "Ostrel couldn't reach relationship intelligence.";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind lacks a text.
    return "Ostrel couldn't reach relationship intelligence.";
}

} // namespace

KivAIError::KivAIError(Kind kind, std::int64_t status)
    : std::runtime_error(describe(kind)), m_kind(kind), m_status(status) {}

// A relayFailed with status 503 may be retried, one with 401 may not. sendChat() turns 429 into
// atCapacity, which is retryable too.
bool KivAIError::isRetryable() const {
    switch (m_kind) {
    case Kind::relayFailed:
        return m_status == 408 || m_status == 425 || m_status == 429 || m_status > 499;
    case Kind::notConfigured:
        return false;
    case Kind::atCapacity:
    case Kind::unreachable:
        return true;
    }
    return false;
}

} // namespace lumora
