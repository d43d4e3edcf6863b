/*
 * Sorts failed relay calls into a Problem and words each problem for the user. The functions that
 * take a failure rethrow it to learn its type and catch everything again, so none of it reaches
 * the caller. A null failure is answered before that, because rethrowing a null pointer is not
 * allowed.
 */
#include "LumoraKivApp/relay/KivRelaySetup.hpp"

#include "LumoraKivApp/relay/KivAIError.hpp"

#include "Brevane/agent/Agent.hpp"
#include "Brevane/net/HttpClient.hpp"

namespace lumora::KivRelaySetup {

std::string sentence(Problem problem, std::string_view address) {
    // The shared ending starts with a space, so each sentence must stop without one or a full
    // stop.
    const std::string where = std::string(" as the README\u2019s \u201c") + kReadmeSection +
                              "\u201d section shows, then reopen Ostrel.";
    switch (problem) {
    case Problem::none:
        return {};
    case Problem::notConfigured:
        return "Ostrel has no relay set up, so it can\u2019t reach its model; add the relay\u2019s address "
               "and "
               "app secret" +
               where;
    case Problem::badAddress:
        return "Ostrel won\u2019t use the relay address " + std::string(address) +
               ": it must start with https://, or with http:// only for a relay on this computer "
               "(127.0.0.1 or localhost); correct the address" +
               where;
    case Problem::refused:
        return "The relay refused Ostrel\u2019s app secret, so it can\u2019t reach its model; set the secret "
               "the relay expects" +
               where;
    case Problem::unreachable:
        return "Ostrel couldn\u2019t reach the relay" +
               (address.empty() ? std::string() : " at " + std::string(address)) +
               ", so it can\u2019t reach its model; start the relay there and refresh, or correct its "
               "address" +
               where;
    }
    return {};
}

// Problem::none and nullopt differ: none means the relay did answer, nullopt that nothing was
// learned about it. badAddress is not among the results, since sendChat() reports a refused
// address as unreachable.
std::optional<Problem> problemOf(const std::exception_ptr &failure) {
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const KivAIError &e) {
        if (e.kind() == KivAIError::Kind::unreachable) return Problem::unreachable;
        if (e.kind() == KivAIError::Kind::notConfigured) return std::nullopt;
        // The relay answers a wrong app secret with 401 before it reads the request.
        if (e.kind() == KivAIError::Kind::relayFailed && e.status() == 401) return Problem::refused;
        // At capacity, or a status such as 500: the relay is there and did not turn the secret
        // away.
        return Problem::none;
    } catch (const brevane::Agent::StreamError &) {
        return Problem::none; // its answer had begun
    } catch (const brevane::net::HttpError &) {
        return Problem::none; // broke off during an answer that had begun
    } catch (...) {
        // Cancellation ends up here, so stopping a call does not change what is known about the
        // relay.
        return std::nullopt;
    }
}

// Uses only the error's own text, which carries no HTTP status. Other exception types give
// nullopt, so their technical messages are not shown.
std::optional<std::string> callFailureText(const std::exception_ptr &failure) {
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const KivAIError &e) {
        return e.errorDescription();
    } catch (...) {
        return std::nullopt;
    }
}

bool atCapacity(const std::exception_ptr &failure) {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const KivAIError &e) {
        return e.kind() == KivAIError::Kind::atCapacity;
    } catch (...) {
        return false;
    }
}

// None counts as worth a retry because the relay did answer, and the call may have failed for a
// passing reason.
bool retryCanHelp(Problem problem) { return problem == Problem::none || problem == Problem::unreachable; }

} // namespace lumora::KivRelaySetup
