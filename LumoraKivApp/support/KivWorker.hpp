#pragma once
// Runs a model's core calls off the main thread and brings each result back to the model's thread.
//
// start() runs `work(std::stop_token)` on a fresh std::jthread. Its result (or the exception it
// threw) is queued to the model with QMetaObject::invokeMethod and the model as context object,
// so nothing arrives once the model is gone, and it is handed to `done` (or `failed`) only while
// that call is still the current one: a later start(), stop() or the worker's end makes it stale
// and its result is dropped (on the worker's thread when the call was stale as it returned). At most one call
// is current; a superseded call is asked to stop and left to finish on its own thread (start() and stop()
// never wait for it).
//
// Ownership and threads: the worker is a member of the model it reports to and is used on that
// model's thread only. `work` runs on the worker thread and owns everything it touches: it
// captures values (copied inputs, services that outlive every worker), never the model. `done`
// and `failed` run on the model's thread, only while the model exists and only for the current
// call, so they may use the model; they run inside the event loop and must not throw.
//
// Destruction requests stop of every call still running and joins their threads. Core calls take
// the stop token (the relay client aborts its transfer, corpus work checks it between steps), so
// the wait is short; joining rather than detaching keeps every thread inside the lifetime of the
// services it borrows.
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace lumora {

class KivWorker {
  public:
    // `model` receives the results; non-null, and it outlives the worker (the worker is its member).
    explicit KivWorker(QObject *model);
    ~KivWorker();
    KivWorker(const KivWorker &) = delete;
    KivWorker &operator=(const KivWorker &) = delete;

    // Starts a call, superseding the current one. `done` receives the work's result (nothing for
    // void work); `failed` receives the exception it threw. Returns the call's generation.
    template <class Work, class Done, class Failed> std::uint64_t start(Work work, Done done, Failed failed);

    // Asks the current call to stop and drops its result; returns at once.
    void stop();
    // True from start() until the current call's result is handed over, or stop().
    bool isRunning() const { return m_shared->running; }
    // The current call's generation; every start() and stop() moves it on.
    std::uint64_t generation() const { return m_shared->generation; }
    // Waits until every call started so far has returned; their results still arrive through the
    // model's event loop. For orderly shutdown and tests.
    void wait();

  private:
    // Read and written on the model's thread only; shared so a queued result never reaches
    // into the worker itself.
    struct Shared {
        std::uint64_t generation = 0;
        bool running = false;
    };
    struct Call {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> returned; // set by the thread as its last step
    };

    // Moves the generation on (the current call's result is now stale), asks that call to stop and
    // reaps calls that have already returned.
    void supersede();
    // Queues `fn` to the model's thread; Qt drops it when the model is destroyed first.
    template <class Fn> static void post(QObject *model, Fn fn) {
        QMetaObject::invokeMethod(model, std::move(fn), Qt::QueuedConnection);
    }

    QObject *m_model;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::vector<Call> m_calls; // the current call last; earlier ones were asked to stop
};

template <class Work, class Done, class Failed>
std::uint64_t KivWorker::start(Work work, Done done, Failed failed) {
    // The result travels by value: nothing on the worker thread is referred to once it ends.
    using Result = std::decay_t<std::invoke_result_t<Work &, std::stop_token>>;
    supersede();
    const std::uint64_t generation = m_shared->generation;
    m_shared->running = true;
    // Runs on the model's thread: hands the value over only while this call is current.
    auto deliver = [shared = m_shared, generation](auto &handler, auto &&...value) {
        if (shared->generation != generation) return;
        shared->running = false;
        handler(std::forward<decltype(value)>(value)...);
    };
    auto returned = std::make_shared<std::atomic<bool>>(false);
    // The model pointer is only a context for queued calls: the thread ends before the model
    // does (see the destructor).
    std::jthread thread([model = m_model, work = std::move(work), done = std::move(done),
                         failed = std::move(failed), deliver, returned](std::stop_token stop) mutable {
        // Everything the call holds is taken into this step and freed by its end, before the call
        // counts as returned: reaping a returned call joins its thread, which must not wait on
        // those frees.
        [&stop, model](Work ownWork, Done ownDone, Failed ownFailed, auto ownDeliver) {
            // A call asked to stop is stale (superseded, stopped or its model going): it posts
            // nothing, and its result and handlers are freed here, off the model's thread, as a
            // result may hold a whole history.
            try {
                if constexpr (std::is_void_v<Result>) {
                    std::invoke(ownWork, stop);
                    if (!stop.stop_requested())
                        post(model,
                             [ownDeliver, ownDone = std::move(ownDone)]() mutable { ownDeliver(ownDone); });
                } else {
                    Result result = std::invoke(ownWork, stop);
                    if (!stop.stop_requested())
                        post(model, [ownDeliver, ownDone = std::move(ownDone),
                                     result = std::move(result)]() mutable {
                            ownDeliver(ownDone, std::move(result));
                        });
                }
            } catch (...) {
                if (!stop.stop_requested())
                    post(model,
                         [ownDeliver, ownFailed = std::move(ownFailed),
                          error = std::current_exception()]() mutable { ownDeliver(ownFailed, error); });
            }
        }(std::move(work), std::move(done), std::move(failed), std::move(deliver));
        returned->store(true);
    });
    m_calls.push_back(Call{std::move(thread), std::move(returned)});
    return generation;
}

} // namespace lumora
