#pragma once
// The checkpointed agent runtime: runs one tool-using job to a verified end ("finish"), keeps
// its resumable state in a checkpoint per session so an interrupted job resumes, admits one run
// per session at a time (later runs of the session wait first come, first served; runs of other
// sessions go on at once), takes text the user adds while a run works, and never repeats a
// side-effecting tool call blindly.
//
// Thread-safety: run() blocks its calling (worker) thread; any number of threads may call run()
// and steer() at once. The session and steering state is guarded by one mutex that is never
// held across a model call, a tool call or a store call. The model port, the store and the
// tool executor must accept calls from several threads (runs of different sessions).
// Its model calls, tool execution, control tools and context helpers are in
// AgentRuntimeInternal.hpp.
#include "Brevane/agent/Agent.hpp"
#include "Brevane/agent/AgentAuthority.hpp"
#include "Brevane/agent/AgentCheckpointStore.hpp"
#include "Brevane/agent/AgentModelClient.hpp"
#include "Brevane/agent/AgentRun.hpp"
#include "Brevane/agent/AgentToolOutcome.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace brevane {

class AgentRuntime {
  public:
    AgentRuntime(std::shared_ptr<AgentModelClient> model, std::shared_ptr<AgentCheckpointStore> checkpoints);
    AgentRuntime(const AgentRuntime &) = delete;
    AgentRuntime &operator=(const AgentRuntime &) = delete;

    // Queues the trimmed text for the next turn of a run of the session (now or later); blank
    // text queues nothing.
    void steer(const std::string &sessionID, std::string_view message);

    // Runs the request once it holds its session. Never throws for anything the run meets: every
    // ending is a result. `tools` must have distinct names, none "update_job" or "finish"
    // (std::invalid_argument otherwise, a caller error, before the session is taken).
    // `onEvent` gets trace steps on this thread and reply text pieces from the model port's
    // context. `stop` cancels cooperatively: seen at the top of a turn and by the model call;
    // waiting for the session does not observe it.
    AgentRunResult run(const AgentRunRequest &request, const std::vector<AgentRuntimeTool> &tools,
                       const AgentToolExecutor &execute, const AgentEventHandler &onEvent,
                       std::stop_token stop = {});

    // Runs that hold or wait for the session (diagnostics and tests): 0 means the runtime keeps
    // no entry for it.
    std::size_t sessionQueueLength(const std::string &sessionID);

  private:
    // One run from its start to its ending: the turn loop and its steps (AgentRuntimeRun.cpp).
    class Run;

    // One suspended run waiting for its session; resumed exactly once by release().
    struct Waiter {
        std::condition_variable resumed;
        bool admitted = false; // guarded by m_mutex
    };

    void acquire(const std::string &sessionID);
    void release(const std::string &sessionID);
    std::vector<std::string> takeSteering(const std::string &sessionID);

    const std::shared_ptr<AgentModelClient> m_model;           // non-null
    const std::shared_ptr<AgentCheckpointStore> m_checkpoints; // non-null

    std::mutex m_mutex;
    std::set<std::string> m_activeSessions;                       // guarded by m_mutex
    std::map<std::string, std::deque<Waiter *>> m_sessionWaiters; // guarded; front is served next
    std::map<std::string, std::vector<std::string>> m_steering;   // guarded; taken by the run loop
};

} // namespace brevane
