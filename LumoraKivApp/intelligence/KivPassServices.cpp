/*
 * Small helpers around one relay call: a reply's blocks become one string, a caught exception
 * becomes a short fixed word, and a start time becomes a duration. The triage pass uses all three,
 * the last two for its agent-log line. They share no state.
 */
#include "LumoraKivApp/intelligence/KivPassServices.hpp"

#include "Brevane/agent/AgentStream.hpp"
#include "Brevane/foundation/Cancellation.hpp"
#include "Brevane/foundation/EnumWords.hpp"
#include "Brevane/net/HttpClient.hpp"

namespace lumora::pass {

namespace {

constexpr brevane::EnumWords kAIErrorWords{std::array{
    std::pair{KivAIError::Kind::relayFailed, std::string_view("relayFailed")},
    std::pair{KivAIError::Kind::notConfigured, std::string_view("notConfigured")},
    std::pair{KivAIError::Kind::atCapacity, std::string_view("atCapacity")},
    std::pair{KivAIError::Kind::unreachable, std::string_view("unreachable")},
}};

} // namespace

std::string joinedText(const std::vector<brevane::Agent::Block> &blocks) {
    std::string out;
    bool first = true;
    for (const auto &block : blocks) {
        const auto *t = block.as<brevane::Agent::Block::Text>();
        if (!t) continue;
        // A flag and not out.empty(), so that an empty first text block still counts: "" followed
        // by "a" gives a line feed and then "a".
        if (!first) out += '\n';
        out += t->text;
        first = false;
    }
    return out;
}

std::string errorDetail(const std::exception_ptr &error) {
    try {
        // Rethrowing is how the stored exception gets its type back. The pointer must not be null,
        // which holds for std::current_exception() inside a catch block.
        std::rethrow_exception(error);
    } catch (const KivAIError &e) {
        std::string detail(kAIErrorWords.word(e.kind()));
        if (e.kind() == KivAIError::Kind::relayFailed) detail += " " + std::to_string(e.status());
        return detail;
    } catch (const brevane::Cancelled &) {
        return "cancelled";
    } catch (const brevane::Agent::StreamError &) {
        return "streamError";
    } catch (const brevane::net::HttpError &) {
        return "networkError";
    } catch (...) {
        return "error";
    }
}

std::int64_t elapsedMs(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace lumora::pass
