/*
 * Asks a small model which conversations should wake, in a single request, and logs how that went.
 * classify builds the payload, sends it, and reads the joined reply with the key-to-handle map
 * made along with that same payload. classifyAsync runs the same call on its own thread.
 */
#include "LumoraKivApp/intelligence/KivTriageIntelligence.hpp"

#include <algorithm>

namespace lumora::KivTriageIntelligence {

namespace triage = brevane::KivTriage;

std::optional<Decisions> classify(const std::vector<brevane::ContactThread> &threads,
                                  const std::map<std::string, std::string> &names,
                                  const brevane::NamelessNames &nameless, brevane::Date now,
                                  const KivPassServices &services, std::stop_token stop) {
    if (!services.ai.available()) return std::nullopt;
    auto payload = triage::makePayload(threads, names, now, nameless);
    if (!payload) return std::nullopt;
    const auto start = std::chrono::steady_clock::now();
    const auto bytes = static_cast<std::int64_t>(payload->body.size());
    try {
        auto blocks = services.ai.chat(
            triage::systemPrompt(now), {brevane::Agent::ChatMessage::user(payload->body)}, {}, 0, "triage",
            1500, "anthropic-small", [](const std::string &) {}, stop);
        // Inside the try as well, so an exception while reading the reply also ends as
        // triage_failed and nullopt.
        auto result = triage::decisions(pass::joinedText(blocks), payload->handleByKey);
        const auto wake = std::count_if(result.begin(), result.end(), [](const triage::Decision &d) {
            return d.action == triage::Action::wake;
        });
        // The first number counts the threads passed in: 12 threads with 3 wake decisions log 12
        // changed, 3 wake.
        services.note("triage",
                      std::to_string(threads.size()) + " changed \u2192 " + std::to_string(wake) + " wake",
                      pass::elapsedMs(start), bytes);
        return result;
    } catch (...) {
        services.note("triage_failed", pass::errorDetail(std::current_exception()), pass::elapsedMs(start),
                      bytes);
        return std::nullopt;
    }
}

std::jthread classifyAsync(std::vector<brevane::ContactThread> threads,
                           std::map<std::string, std::string> names, brevane::NamelessNames nameless,
                           brevane::Date now, const KivPassServices &services,
                           std::function<void(std::optional<Decisions>)> done) {
    // The inputs move into the thread, but services is held by reference. jthread supplies the
    // stop token, so a stop request reaches the chat call.
    return std::jthread([threads = std::move(threads), names = std::move(names),
                         nameless = std::move(nameless), now, &services,
                         done = std::move(done)](std::stop_token stop) {
        auto result = classify(threads, names, nameless, now, services, stop);
        // Runs for nullopt too. An exception leaving this callback would terminate the program.
        if (done) done(std::move(result));
    });
}

} // namespace lumora::KivTriageIntelligence
