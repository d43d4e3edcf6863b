// Work discovery's relay requests: one per batch, in waves of at most three at a time.
#include "LumoraKivApp/intelligence/KivWorkQueueIntelligence.hpp"

#include "LumoraKivApp/relay/KivRelaySetup.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>

namespace lumora::KivWorkQueueIntelligence {

namespace {

// The relay's own problems are tested first, and only what is left is sorted by the kind of AI
// error. An exception_ptr can be inspected only by rethrowing it, and it must not be null; analyze
// calls this inside a catch block, where there is a current exception.
Failure failureOf(const std::exception_ptr &error) {
    using Problem = KivRelaySetup::Problem;
    // What it says of the relay is read as Ask reads its own failures.
    const auto problem = KivRelaySetup::problemOf(error);
    if (problem == Problem::unreachable) return Failure::unreachable;
    if (problem == Problem::refused) return Failure::refused;
    try {
        std::rethrow_exception(error);
    } catch (const KivAIError &e) {
        if (e.kind() == KivAIError::Kind::atCapacity) return Failure::atCapacity;
        if (e.kind() == KivAIError::Kind::notConfigured) return Failure::notConfigured;
        return Failure::other;
    } catch (...) {
        return Failure::other; // cancellation included
    }
}

// Serves both the progress reports and the final result, so the two follow the same merge and
// ranking. It starts again from the carried items each time, with everything fresh and resolved so
// far.
std::vector<Item> provisionalItems(const std::vector<Item> &fresh, const std::vector<Item> &carried,
                                   const std::set<std::string> &resolved) {
    return rankedUnique(brevane::KivWorkLedger::mergingIncremental(fresh, carried, resolved));
}

} // namespace

// Runs on a wave's thread, where an escaping exception would end the program. Errors in building
// the prompt, in the request or in reading its answer therefore come back as a Failure in the
// result.
BatchResult analyze(const Batch &batch, Date now, const std::vector<std::string> &dismissedTitles,
                    const LedgerByHandle &ledgerByHandle, const ScheduledByHandle &scheduledByHandle,
                    const KivPassServices &services, std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    BatchResult result;
    try {
        // The JSON writer turns bad bytes into U+FFFD, so the payload is always UTF-8.
        const std::string payload = batch.payload();
        const auto logStart = Clock::now();
        const std::string system =
            systemPrompt(now, dismissedTitles) + ledgerSection(batch, ledgerByHandle, scheduledByHandle, now);
        // A separate try for the request keeps its failure from skipping the note below, so time
        // and payload size are recorded for failed requests too.
        try {
            auto blocks = services.ai.chat(
                system, {brevane::Agent::ChatMessage::user(payload)}, {}, 0, "priority_inbox", 12288,
                "anthropic", [](const std::string &) {}, stop);
            if (auto response = decode(pass::joinedText(blocks))) {
                result.items = validatedItems(response->tasks, batch, now, ledgerByHandle);
                // Filled only after the answer could be decoded. That is how discover knows which
                // handles it may count as analysed.
                for (const auto &[key, thread] : batch.threadsByKey)
                    result.handleIDs.insert(thread.handleID);
                result.resolvedItemIDs = validatedResolutionIDs(response->resolved, batch);
                result.completed = true;
            } else {
                result.failure = Failure::invalidResponse;
            }
        } catch (...) {
            // An exception can arrive after items were already stored. Starting from an empty
            // result keeps a failed batch from handing over half its findings.
            result = BatchResult{};
            result.failure = failureOf(std::current_exception());
        }
        services.note("discover_batch", std::to_string(batch.conversations.size()) + " conversations",
                      pass::elapsedMs(logStart), static_cast<std::int64_t>(payload.size()));
    } catch (...) {
        result = BatchResult{};
        result.failure = Failure::other;
    }
    // This time includes building the payload, unlike the one in the note, which starts once the
    // payload is ready.
    if (services.telemetry) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        services.telemetry->event("kiv_discovery_batch", "done", ms);
    }
    return result;
}

// Blocks until the last wave has been merged. A failed batch does not end the run: its failure is
// noted and the other batches still add their items.
DiscoveryResult discover(const DiscoveryInput &input, const KivPassServices &services,
                         const ProgressCallback &onProgress, std::stop_token stop) {
    DiscoveryResult result;
    if (!services.ai.available()) {
        result.items = rankedUnique(input.carried);
        // One batch with none completed marks the run as unfinished. A run that found nothing to
        // analyse reports zero batches and no failure instead.
        result.batchCount = 1;
        result.failure = Failure::notConfigured;
        return result;
    }
    const std::vector<Batch> batches =
        makeBatches(input.threads, input.names, input.nameless, input.now, input.scope,
                    input.appendedAfterMessageCount, input.incumbentByHandle);
    // Threads that went into no batch count as analysed at once; batched ones are taken out and
    // return only when their batch completes. With five threads, three of them batched, two are in
    // the set now, and a failed batch leaves its handles out.
    for (const auto &thread : input.threads)
        result.analyzedHandleIDs.insert(thread.handleID);
    for (const auto &batch : batches)
        for (const auto &[key, thread] : batch.threadsByKey)
            result.analyzedHandleIDs.erase(thread.handleID);
    result.batchCount = static_cast<std::int64_t>(batches.size());
    if (batches.empty()) {
        result.items = rankedUnique(input.carried);
        return result;
    }

    std::vector<Item> fresh;
    std::set<std::string> resolved;
    std::size_t next = 0;
    // A stop is noticed here between waves, and each request also receives the token. Waves
    // already merged still count towards the result.
    while (next < batches.size() && !stop.stop_requested()) {
        // The last wave may be shorter: seven batches in waves of three run as 0 to 2, 3 to 5 and
        // 6.
        const std::size_t end = std::min(next + kWaveSize, batches.size());
        // Children hand their results over in the order they finish; only this thread merges.
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<BatchResult> finished;
        {
            auto run = [&](std::size_t i) {
                BatchResult r = analyze(batches[i], input.now, input.dismissedTitles, input.ledgerByHandle,
                                        input.scheduledByHandle, services, stop);
                std::lock_guard lock(mutex);
                finished.push_back(std::move(r));
                arrived.notify_one();
            };
            // Declared last, so it is destroyed first and joins its threads while run, the queue,
            // the mutex and the condition variable they refer to still exist. Moving any of those
            // after it would leave threads using dead objects.
            std::vector<std::jthread> wave;
            for (std::size_t i = next; i < end; ++i) {
                try {
                    wave.emplace_back(run, i);
                } catch (const std::system_error &) {
                    // The result goes through the same queue, so the loop below still finds one
                    // for every batch of the wave. No lock is held here, which matters because run
                    // takes the mutex itself.
                    run(i); // no thread to be had: this batch runs here, the run goes on
                }
            }
            for (std::size_t taken = 0; taken < end - next; ++taken) {
                BatchResult r;
                {
                    std::unique_lock lock(mutex);
                    // The predicate covers both a spurious wakeup and a result that arrived before
                    // the wait began.
                    arrived.wait(lock, [&] { return !finished.empty(); });
                    r = std::move(finished.front());
                    finished.pop_front();
                }
                fresh.insert(fresh.end(), r.items.begin(), r.items.end());
                resolved.insert(r.resolvedItemIDs.begin(), r.resolvedItemIDs.end());
                if (r.completed) {
                    ++result.completedBatchCount;
                    result.analyzedHandleIDs.insert(r.handleIDs.begin(), r.handleIDs.end());
                } else if (!result.failure) {
                    // Keeps the failure that arrived first, which need not belong to the first
                    // batch.
                    result.failure = r.failure;
                }
            }
        } // the wave's threads are joined here
        next = end;
        // Called on the thread that runs discover, while no batch is running. The first number
        // counts batches tried, failed ones included, so it can exceed completedBatchCount.
        if (onProgress)
            onProgress(static_cast<std::int64_t>(next), result.batchCount,
                       provisionalItems(fresh, input.carried, resolved));
    }
    result.items = provisionalItems(fresh, input.carried, resolved);
    return result;
}

// The input and callbacks are moved into the thread, but services is held by reference and must
// outlive it. Both callbacks run on that thread, and done is called after a stop too, with what
// was merged by then. Keep the returned jthread: destroying it requests a stop and waits for the
// end.
std::jthread discoverAsync(DiscoveryInput input, const KivPassServices &services, ProgressCallback onProgress,
                           std::function<void(DiscoveryResult)> done) {
    return std::jthread([input = std::move(input), &services, onProgress = std::move(onProgress),
                         done = std::move(done)](std::stop_token stop) {
        auto result = discover(input, services, onProgress, stop);
        if (done) done(std::move(result));
    });
}

} // namespace lumora::KivWorkQueueIntelligence
