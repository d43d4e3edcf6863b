#pragma once
// The engine over the shared workspace and a fake relay, with scripted model turns; the runs'
// and the brief's tests share it.
#include "tests/support/AgentWorkspace.hpp"

#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace lumora::test {

// One model turn that calls one tool.
inline FakeReply toolUseReply(const std::string &name, const nlohmann::json &input) {
    std::string out = sseEvent(
        {{"type", "message_start"}, {"message", {{"usage", {{"input_tokens", 10}, {"output_tokens", 1}}}}}});
    out += sseEvent(
        {{"type", "content_block_start"},
         {"index", 0},
         {"content_block",
          {{"type", "tool_use"}, {"id", "toolu_1"}, {"name", name}, {"input", nlohmann::json::object()}}}});
    out += sseEvent({{"type", "content_block_delta"},
                     {"index", 0},
                     {"delta", {{"type", "input_json_delta"}, {"partial_json", input.dump()}}}});
    out += sseEvent({{"type", "content_block_stop"}, {"index", 0}});
    out += sseEvent({{"type", "message_delta"},
                     {"delta", {{"stop_reason", "tool_use"}}},
                     {"usage", {{"output_tokens", 5}}}});
    out += sseEvent({{"type", "message_stop"}});
    return FakeReply::sse(out);
}

struct EngineEnv {
    using Engine = KivRelationshipAgentEngine;
    AgentWorkspace workspace;
    Engine engine;

    // Attached at once unless `attach` is false (files to put in place first). With
    // Memory::core the engine remembers into the state's own memory, as the application's does.
    explicit EngineEnv(lumora::KivFeatureFlags flags = {}, bool attach = true,
                       AgentWorkspace::Memory notes = AgentWorkspace::Memory::fixed)
        : workspace(handMadeAgentSample, notes),
          engine(workspace.env.pass.services, flags, [this] { return workspace.now(); }) {
        if (attach) engine.attach(workspace.state());
    }
    // A stopped worker ends on its own; the relay and telemetry it uses must outlive it.
    ~EngineEnv() {
        processUntil([&] { return engine.runningWorkers() == 0; });
    }
    EngineEnv(const EngineEnv &) = delete;
    EngineEnv &operator=(const EngineEnv &) = delete;

    FakeRelay &relay() { return workspace.env.relay; }
    bool finished() {
        return processUntil([&] { return !engine.thinking(); });
    }
    std::vector<RecordedRequest> chats() { return requestsTo(relay(), "/v1/chat"); }
    std::vector<std::string> logKinds() {
        std::vector<std::string> kinds;
        for (const auto &line : workspace.logLines())
            kinds.push_back(line.substr(0, line.find(':')));
        return kinds;
    }
    std::filesystem::path file(const char *name) { return workspace.env.support() / name; }
};

inline long count(const std::vector<std::string> &values, const std::string &value) {
    return std::count(values.begin(), values.end(), value);
}

} // namespace lumora::test
