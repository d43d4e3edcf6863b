#pragma once
// The lean agent loop: one user question as a tool-using conversation with the model, within a
// budget, with model retries, concurrent read tools, citations and compaction. run() never
// throws: every ending is an AgentRunResult with a status and a fixed or model-written answer.
//
// Thread-safety: the object holds only the model port, so runs on one AgentLoop share nothing
// else and may run on several threads at once. run() blocks its calling (worker) thread; read
// tools of one reply run on their own threads. Its steps (tool execution, citations, context
// control) are in AgentLoopInternal.hpp.
#include "Brevane/agent/Agent.hpp"
#include "Brevane/agent/AgentAuthority.hpp"
#include "Brevane/agent/AgentModelClient.hpp"
#include "Brevane/agent/AgentRun.hpp"
#include "Brevane/agent/AgentToolOutcome.hpp"

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace brevane {

class AgentLoop {
  public:
    // Limits of one run. The constructor raises values to their floors; fields stay writable,
    // and a run treats a value set below a floor as it comes.
    struct Budget {
        std::int64_t maxRounds;
        double maxSeconds;
        std::int64_t maxOutputTokensPerCall;
        std::int64_t maxModelRetries;
        std::int64_t maxToolRetries;
        std::int64_t maxPriorMessages;
        std::int64_t maxPriorBytes;
        std::int64_t compactAtBytes;
        std::int64_t maxToolResultBytes;

        Budget(std::int64_t maxRounds, double maxSeconds, std::int64_t maxOutputTokensPerCall,
               std::int64_t maxModelRetries, std::int64_t maxToolRetries, std::int64_t maxPriorMessages,
               std::int64_t maxPriorBytes, std::int64_t compactAtBytes, std::int64_t maxToolResultBytes);
        static Budget standard();
        bool operator==(const Budget &) const = default;
    };

    struct Request {
        std::string sessionID;
        std::string userRequest;
        std::string systemPrompt;   // the domain part of the system prompt
        std::string openingContext; // placed before the question; may be empty
        std::vector<Agent::ChatMessage> priorMessages;
        AgentAuthority authority;
        Budget budget = Budget::standard();
        // The prior messages carry outside text: an earlier turn of the conversation read some.
        bool priorOutsideText = false;
    };

    static constexpr std::string_view stopToolName = "stop";

    explicit AgentLoop(std::shared_ptr<AgentModelClient> model);

    // Runs one question. `tools` must have distinct names, none "stop" (std::invalid_argument
    // otherwise, a caller error). `onEvent` receives trace steps in order and text pieces as they
    // stream; it must be callable from any thread. `stop` cancels cooperatively: tested when a
    // round begins and passed to the model port.
    AgentRunResult run(const Request &request, const std::vector<AgentRuntimeTool> &tools,
                       const AgentToolExecutor &execute, const AgentEventHandler &onEvent,
                       std::stop_token stop = {}) const;

  private:
    std::shared_ptr<AgentModelClient> m_model; // non-null; shared with whoever made it
};

} // namespace brevane
