#include "LumoraKivApp/intelligence/KivPassServices.hpp"

#include "Brevane/agent/AgentStream.hpp"
#include "Brevane/foundation/Cancellation.hpp"
#include "Brevane/net/HttpClient.hpp"

namespace lumora::pass {

std::string joinedText(const std::vector<brevane::Agent::Block> &blocks) {
    std::string out;
    bool first = true;
    for (const auto &block : blocks) {
        const auto *t = block.as<brevane::Agent::Block::Text>();
        if (!t) continue;
        if (!first) out += '\n';
        out += t->text;
        first = false;
    }
    return out;
}

std::string errorDetail(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const KivAIError &e) {
        switch (e.kind()) {
        case KivAIError::Kind::relayFailed:
            return "relayFailed " + std::to_string(e.status());
        case KivAIError::Kind::notConfigured:
            return "notConfigured";
        case KivAIError::Kind::atCapacity:
            return "atCapacity";
        case KivAIError::Kind::unreachable:
            return "unreachable";
        }
        return "relayError";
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
