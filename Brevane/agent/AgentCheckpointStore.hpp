#pragma once
// Where the checkpointed runtime keeps the resumable state of its runs: at most one checkpoint
// per session. FileAgentCheckpointStore keeps each as one JSON file in a folder ("agent-runs"
// in the application's support folder); NullAgentCheckpointStore keeps nothing.
//
// The checkpoint file is compact UTF-8 JSON with sorted keys at every level, "/" escaped, dates
// as ISO-8601 text in UTC with whole seconds. Every top-level key is required when reading but
// "outsideText", which a checkpoint written before it existed lacks.
#include "Brevane/agent/AgentRun.hpp"

#include <filesystem>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brevane {

void to_json(nlohmann::json &j, const AgentRuntimeCheckpoint &checkpoint);
void from_json(const nlohmann::json &j, AgentRuntimeCheckpoint &checkpoint); // throws json::DecodeError

// The file's bytes, and the reverse (throws json::DecodeError on anything malformed).
std::string encodeAgentCheckpoint(const AgentRuntimeCheckpoint &checkpoint);
AgentRuntimeCheckpoint decodeAgentCheckpoint(std::string_view bytes);

// A store's operations block their caller and may throw whatever the medium reports.
class AgentCheckpointStore {
  public:
    virtual ~AgentCheckpointStore() = default;
    // Stores it as the checkpoint of its sessionID, replacing any earlier one.
    virtual void save(const AgentRuntimeCheckpoint &checkpoint) = 0;
    virtual std::optional<AgentRuntimeCheckpoint> load(const std::string &sessionID) = 0;
    virtual void clear(const std::string &sessionID) = 0;
};

// One file per session in `directory`. Thread-safe: operations of all sessions run one at a
// time, each to its end. Nothing touches the disk until the first save creates the folder.
// Errors: FileError from the file system, json::DecodeError for a file that does not decode
// (which stays in place).
class FileAgentCheckpointStore final : public AgentCheckpointStore {
  public:
    // The name of the folder the application keeps its checkpoints in.
    static constexpr std::string_view folderName = "agent-runs";

    explicit FileAgentCheckpointStore(std::filesystem::path directory) : m_directory(std::move(directory)) {}

    void save(const AgentRuntimeCheckpoint &checkpoint) override;
    std::optional<AgentRuntimeCheckpoint> load(const std::string &sessionID) override;
    void clear(const std::string &sessionID) override;

    const std::filesystem::path &directory() const { return m_directory; }
    // The file of a session: letters, numbers, "-" and "_" kept, every other character "_",
    // at most 120 characters and a name of at most 200 bytes, then ".json".
    std::filesystem::path fileURL(std::string_view sessionID) const;
    static std::string fileName(std::string_view sessionID);

  private:
    void prepareDirectory() const;

    const std::filesystem::path m_directory;
    std::mutex m_mutex; // serialises the operations
};

// Keeps nothing: save and clear do nothing, load finds nothing. Stateless, shareable.
class NullAgentCheckpointStore final : public AgentCheckpointStore {
  public:
    void save(const AgentRuntimeCheckpoint &) override {}
    std::optional<AgentRuntimeCheckpoint> load(const std::string &) override { return std::nullopt; }
    void clear(const std::string &) override {}
};

} // namespace brevane
