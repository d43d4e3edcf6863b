#pragma once
// The relay client's failure: a typed value carrying its user-facing text (what()) and whether
// repeating the request may help. The HTTP status is never part of the text.
#include "Brevane/agent/AgentModelClient.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lumora {

class KivAIError : public std::runtime_error, public brevane::AgentRetryableError {
  public:
    enum class Kind { relayFailed, notConfigured, atCapacity, unreachable };

    static KivAIError relayFailed(std::int64_t status) { return {Kind::relayFailed, status}; }
    static KivAIError notConfigured() { return {Kind::notConfigured, 0}; }
    static KivAIError atCapacity() { return {Kind::atCapacity, 0}; }
    static KivAIError unreachable() { return {Kind::unreachable, 0}; }

    Kind kind() const { return m_kind; }
    std::int64_t status() const { return m_status; } // relayFailed's status; 0 otherwise
    std::string errorDescription() const { return what(); }
    // relayFailed: 408, 425, 429 or above 499; atCapacity and unreachable: always.
    bool isRetryable() const override;

  private:
    KivAIError(Kind kind, std::int64_t status);
    Kind m_kind;
    std::int64_t m_status;
};

} // namespace lumora
