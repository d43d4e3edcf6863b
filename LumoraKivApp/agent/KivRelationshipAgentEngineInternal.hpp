#pragma once
// What the engine's own .cpp files share: the run record, the link workers post through, and
// the phone's waiting question. Main thread unless a field says otherwise.
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <stop_token>
#include <utility>

struct KivRelationshipAgentEngine::Link {
    // A plain object on the main thread: queued calls through it run there, in posting order.
    std::unique_ptr<QObject> poster = std::make_unique<QObject>();
    // Read and cleared on the main thread only; null once the engine is gone.
    KivRelationshipAgentEngine *engine = nullptr;
    std::atomic<int> workers{0};

    explicit Link(KivRelationshipAgentEngine *e) : engine(e) {}
    ~Link() {
        // The last holder may be a worker: the poster then goes on its own thread.
        if (poster && poster->thread() != QThread::currentThread()) poster.release()->deleteLater();
    }
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    // Any thread.
    template <class F> void post(F f) {
        QMetaObject::invokeMethod(poster.get(), std::move(f), Qt::QueuedConnection);
    }
};

struct KivRelationshipAgentEngine::Run {
    std::string generation;
    std::string query;
    std::optional<std::string> userWords;
    std::chrono::steady_clock::time_point started;
    QPointer<KivAppState> state;
    RunArtifacts artifacts; // main thread only
    // Read by the worker; set before it starts.
    std::set<std::string> excludedAliases;
    std::filesystem::path corpusPath;
    brevane::NamelessNames nameless;
    std::stop_source stop;
    AskDone askDone; // the phone's question, answered once
};

struct KivRelationshipAgentEngine::AskState {
    std::string query;
    std::optional<std::string> userWords;
    bool outsideText = false; // others' words went into the query
    int lostRaces = 0;
    AskDone done;
};

// One desk-brief request: its inputs, and the stop its worker's relay call watches.
struct KivRelationshipAgentEngine::BriefRequest {
    PendingBrief brief;
    std::chrono::steady_clock::time_point started;
    std::stop_source stop;
};
