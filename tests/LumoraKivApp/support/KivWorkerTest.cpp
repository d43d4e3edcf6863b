#include "LumoraKivApp/support/KivWorker.hpp"

#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using lumora::KivWorker;
using lumora::test::guiApp;

namespace {

// A model with its worker as a member, counting the queued calls it receives (delivered or dropped).
class Model : public QObject {
  public:
    KivWorker worker{this};
    int queued = 0;

  protected:
    bool event(QEvent *e) override {
        if (e->type() == QEvent::MetaCall) ++queued;
        return QObject::event(e);
    }
};

// Runs the event loop until `pred` holds; each pass waits for the next event.
template <class Pred> void spinUntil(Pred pred) {
    while (!pred())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Holds a worker until the test opens it or the worker's stop is requested.
class Gate {
  public:
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // True when opened, false when stopped first.
    bool pass(std::stop_token stop) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait(lock, stop, [this] { return m_open; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_open = false;
};

auto unexpectedFailure = [](const std::exception_ptr &) { ADD_FAILURE() << "unexpected failure"; };

// The ways a call stops being the current one while its model lives.
struct Way {
    const char *name;
    void (*supersede)(KivWorker &);
};
const Way ways[] = {
    {"stop", [](KivWorker &worker) { worker.stop(); }},
    {"a later start",
     [](KivWorker &worker) { worker.start([](std::stop_token) {}, [] {}, unexpectedFailure); }},
};

} // namespace

TEST(KivWorker, ResultArrivesOnTheModelsThread) {
    guiApp();
    Model model;
    QThread *main = QThread::currentThread();
    QThread *workedOn = nullptr;
    QThread *deliveredOn = nullptr;
    int result = 0;
    model.worker.start([](std::stop_token) { return std::make_pair(QThread::currentThread(), 42); },
                       [&](std::pair<QThread *, int> value) {
                           workedOn = value.first;
                           result = value.second;
                           deliveredOn = QThread::currentThread();
                       },
                       unexpectedFailure);
    EXPECT_TRUE(model.worker.isRunning());
    spinUntil([&] { return result != 0; });
    EXPECT_EQ(result, 42);
    EXPECT_NE(workedOn, main);
    EXPECT_EQ(deliveredOn, main);
    EXPECT_FALSE(model.worker.isRunning());
}

TEST(KivWorker, DeliversVoidAndMoveOnlyResults) {
    guiApp();
    Model model;
    bool voidDone = false;
    std::unique_ptr<std::string> moved;
    model.worker.start([](std::stop_token) {}, [&] { voidDone = true; }, unexpectedFailure);
    spinUntil([&] { return voidDone; });
    model.worker.start([](std::stop_token) { return std::make_unique<std::string>("rows"); },
                       [&](std::unique_ptr<std::string> value) { moved = std::move(value); },
                       unexpectedFailure);
    spinUntil([&] { return moved != nullptr; });
    EXPECT_EQ(*moved, "rows");
}

TEST(KivWorker, FailureArrivesAsTheException) {
    guiApp();
    Model model;
    std::string message;
    model.worker.start([](std::stop_token) -> int { throw std::runtime_error("no corpus"); },
                       [](int) { ADD_FAILURE() << "unexpected result"; },
                       [&](const std::exception_ptr &error) {
                           try {
                               std::rethrow_exception(error);
                           } catch (const std::runtime_error &e) {
                               message = e.what();
                           }
                       });
    spinUntil([&] { return !message.empty(); });
    EXPECT_EQ(message, "no corpus");
    EXPECT_FALSE(model.worker.isRunning());
}

TEST(KivWorker, OnlyTheCurrentCallDelivers) {
    guiApp();
    Model model;
    std::vector<int> delivered;
    auto record = [&](int value) { delivered.push_back(value); };
    const auto first = model.worker.start([](std::stop_token) { return 1; }, record, unexpectedFailure);
    const auto second = model.worker.start([](std::stop_token) { return 2; }, record, unexpectedFailure);
    EXPECT_LT(first, second);
    EXPECT_EQ(model.worker.generation(), second);
    model.worker.wait(); // whatever the calls queued is queued now
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, std::vector<int>{2});

    // A stopped call is stale too, even when it ignores the stop and returns a value.
    model.worker.start([](std::stop_token) { return 3; }, record, unexpectedFailure);
    model.worker.stop();
    EXPECT_FALSE(model.worker.isRunning());
    model.worker.wait();
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, std::vector<int>{2});
}

TEST(KivWorker, SupersededAndStoppedCallsSeeTheirStopToken) {
    guiApp();
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        Model model;
        auto gate = std::make_shared<Gate>();
        auto opened = std::make_shared<std::promise<bool>>();
        auto sawOpen = opened->get_future();
        model.worker.start([gate, opened](std::stop_token stop) { opened->set_value(gate->pass(stop)); },
                           [] {}, unexpectedFailure);
        way.supersede(model.worker);
        // Without the stop the call would wait at the gate for ever.
        EXPECT_FALSE(sawOpen.get());
    }
}

TEST(KivWorker, AStaleCallsResultIsFreedOnItsOwnThread) {
    guiApp();
    // Records the thread it is freed on; only the result owns it.
    struct Held {
        explicit Held(std::shared_ptr<QThread *> on) : freedOn(std::move(on)) {}
        Held(const Held &) = delete;
        Held &operator=(const Held &) = delete;
        ~Held() { *freedOn = QThread::currentThread(); }
        std::shared_ptr<QThread *> freedOn;
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        Model model;
        auto gate = std::make_shared<Gate>();
        auto freedOn = std::make_shared<QThread *>(nullptr);
        model.worker.start(
            [gate, freedOn](std::stop_token stop) {
                gate->pass(stop);
                return std::make_shared<Held>(freedOn);
            },
            [](const std::shared_ptr<Held> &) { ADD_FAILURE() << "a stale result delivered"; },
            unexpectedFailure);
        way.supersede(model.worker);
        model.worker.wait(); // freed by the time its thread has ended, not left queued to this one
        ASSERT_NE(*freedOn, nullptr);
        EXPECT_NE(*freedOn, QThread::currentThread());
        QCoreApplication::processEvents();
    }
}

TEST(KivWorker, DestroyingTheModelStopsItsCallAndDropsTheResult) {
    guiApp();
    auto model = std::make_unique<Model>();
    auto gate = std::make_shared<Gate>();
    auto opened = std::make_shared<bool>(true);
    bool called = false;
    model->worker.start(
        [gate, opened](std::stop_token stop) {
            *opened = gate->pass(stop);
            return 1;
        },
        [&](int) { called = true; }, [&](const std::exception_ptr &) { called = true; });
    model.reset(); // returns once the call has seen the stop and ended
    EXPECT_FALSE(*opened);
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST(KivWorker, AQueuedResultDiesWithItsModel) {
    guiApp();
    auto *model = new QObject;
    KivWorker worker(model);
    bool called = false;
    worker.start([](std::stop_token) { return 1; }, [&](int) { called = true; }, unexpectedFailure);
    worker.wait(); // the result is queued to the model and still current
    delete model;
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}
