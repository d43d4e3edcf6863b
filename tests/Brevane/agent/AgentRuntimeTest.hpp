/*
 * Stands in for the disk, the tools and part of the model's output, so that runtime tests can run
 * a whole agent turn in memory. The store and the executor write down what the runtime hands them,
 * each under its own mutex, and tests read those public records directly afterwards. The default
 * request and the offered tools are matched so that one tool lacks its capability. The remaining
 * helpers build a closing reply and check the conversation or trace that a run leaves behind.
 */
#pragma once
// Shared pieces of the runtime tests: an in-memory store that keeps every save, a recording
// tool executor, the offered tools and small builders of model replies.
#include "Brevane/agent/AgentRuntime.hpp"
#include "Brevane/agent/AgentRuntimeInternal.hpp"

#include "tests/Brevane/agent/ScriptedModel.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

namespace brevane::test {

// Keeps two views of the same saves: the latest checkpoint per session for loading, and the full
// sequence for tests that care about what was saved when.
class MemoryCheckpointStore : public AgentCheckpointStore {
  public:
    void save(const AgentRuntimeCheckpoint &checkpoint) override {
        std::lock_guard lock(m_mutex);
        // Thrown before either container changes, so a failed save leaves the previous checkpoint
        // loadable.
        if (failSaves) throw std::runtime_error("disk full");
        saves.push_back(checkpoint);
        stored[checkpoint.sessionID] = checkpoint;
    }
    std::optional<AgentRuntimeCheckpoint> load(const std::string &sessionID) override {
        std::lock_guard lock(m_mutex);
        // Counted before the failure check, so a load that throws still counts as an attempt.
        ++loads;
        if (failLoads) throw std::runtime_error("unreadable");
        auto found = stored.find(sessionID);
        if (found == stored.end()) return std::nullopt;
        return found->second;
    }
    void clear(const std::string &sessionID) override {
        std::lock_guard lock(m_mutex);
        // Counts calls rather than removals; clearing an unknown session erases nothing but still
        // adds one.
        ++clears;
        stored.erase(sessionID);
    }

    // Public and read without the lock, so a test must look at these when no other thread is using
    // the store.
    std::map<std::string, AgentRuntimeCheckpoint> stored;
    std::vector<AgentRuntimeCheckpoint> saves;
    int loads = 0;
    int clears = 0;
    bool failSaves = false;
    bool failLoads = false;

  private:
    std::mutex m_mutex;
};

// Records every call; answers through `answer` (default: success "ok").
struct RecordingExecutor {
    std::function<AgentToolOutcome(const Agent::ToolUse &)> answer;
    std::vector<std::pair<Agent::ToolUse, AgentToolExecutionContext>> calls;
    std::mutex mutex;

    AgentToolExecutor executor() {
        // Captures this, so the recorder must outlive every copy of the returned executor.
        return [this](const Agent::ToolUse &use, const AgentToolExecutionContext &context) {
            {
                // The lock covers the recording and not the answer, so an answer may take its time
                // or read the record without deadlocking. Answers to parallel calls can therefore
                // overlap.
                std::lock_guard lock(mutex);
                calls.emplace_back(use, context);
            }
            return answer ? answer(use) : AgentToolOutcome::success("ok");
        };
    }
};

inline const std::vector<AgentRuntimeTool> &runtimeTools() {
    // Static, so references to the list or its elements stay valid between calls.
    static const std::vector<AgentRuntimeTool> tools{
        {Agent::ToolDef("read_messages", "Read", R"({"type":"object"})"),
         AgentToolEffect::read(AgentCapability::readCorpus)},
        {Agent::ToolDef("send_message", "Send", R"({"type":"object"})"),
         AgentToolEffect::external(AgentCapability::sendMessages)},
        {Agent::ToolDef("add_task", "Add", R"({"type":"object"})"),
         AgentToolEffect::localReversible(AgentCapability::manageTasks)},
        {Agent::ToolDef("add_note", "Note", R"({"type":"object"})"),
         AgentToolEffect::localReversible(AgentCapability::writeMemory)},
    };
    return tools;
}

inline AgentRunRequest runtimeRequest(AgentRunBudget budget = AgentRunBudget::standard(),
                                      std::string sessionID = "s") {
    // Grants three of the four capabilities the tools use. writeMemory is left out, which makes
    // add_note the tool that fails the capability check.
    return AgentRunRequest{
        std::move(sessionID),
        "Tell Ana the deck is ready and note it.",
        "Coach.",
        {},
        AgentAuthority{
            {AgentCapability::readCorpus, AgentCapability::sendMessages, AgentCapability::manageTasks}, ""},
        budget,
        std::nullopt};
}

inline Agent::Block finishBlock(const std::string &id, const std::string &status, const std::string &answer,
                                const std::string &evidence = "[]", const std::string &receipts = "[]") {
    // Joined as text with no escaping: status and answer must hold no quotes or backslashes, while
    // evidence and receipts must already be JSON arrays.
    return Agent::Block::toolUse(id, "finish",
                                 R"({"status":")" + status + R"(","answer":")" + answer +
                                     R"(","evidence_ids":)" + evidence + R"(,"receipt_ids":)" + receipts +
                                     R"(,"remaining_work":[]})");
}

// Every tool use of the conversation has a result in the message right after it.
inline bool everyToolUseAnswered(const std::vector<Agent::ChatMessage> &messages) {
    for (std::size_t i = 0; i < messages.size(); ++i) {
        for (const auto &block : messages[i].content) {
            const auto *use = block.as<Agent::ToolUse>();
            if (!use) continue;
            // A tool use in the last message has no reply, and this test also keeps the lookup of
            // message i + 1 in range.
            if (i + 1 == messages.size()) return false;
            bool found = false;
            for (const auto &reply : messages[i + 1].content) {
                // A result and an error count equally as an answer; what matters is that the ids
                // match.
                if (const auto *r = reply.as<Agent::Block::ToolResult>(); r && r->id == use->id) found = true;
                if (const auto *e = reply.as<Agent::Block::ToolError>(); e && e->id == use->id) found = true;
            }
            if (!found) return false;
        }
    }
    return true;
}

inline std::vector<std::string> traceKinds(const AgentRunResult &result) {
    std::vector<std::string> out;
    for (const auto &event : result.trace)
        out.push_back(event.kind);
    return out;
}

} // namespace brevane::test
