#pragma once
// An application state over a temporary support folder: real files, a fixed clock, telemetry
// posting to a fake relay (so tests can read the usage events), the stand-in neighbours and an
// agent-memory factory that records the folder it was given.
#include "LumoraKivApp/state/KivAppState.hpp"
#include "tests/LumoraKivApp/intelligence/PassTestEnv.hpp"
#include "tests/support/FakeRelay.hpp"
#include "tests/support/QtTestSupport.hpp"
#include "tests/support/TestSupport.hpp"

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumora::test {

class AppStateEnv {
  public:
    AppStateEnv() : pass(&relay) {
        guiApp();
        relay.script("/v1/events", FakeReply::withStatus(204));
    }

    std::unique_ptr<KivAppState> make(const std::vector<std::string> &flags = {}) {
        std::vector<std::string> arguments{"lumora-kiv"};
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        KivNeighbours neighbours = standIns.neighbours();
        const auto stand = neighbours.makeAgentMemory;
        neighbours.makeAgentMemory = [this, stand](const std::optional<std::filesystem::path> &folder) {
            memoryFolder = folder;
            return stand(folder);
        };
        const auto documents = neighbours.makeDocumentStore;
        neighbours.makeDocumentStore = [this, documents](const std::optional<std::filesystem::path> &folder) {
            documentsFolder = folder;
            return documents(folder);
        };
        return std::make_unique<KivAppState>(
            paths, KivLaunchFlags::parse(arguments), [this] { return now; }, pass.services,
            std::move(neighbours));
    }

    std::filesystem::path support() const { return paths.supportFolder; }
    std::filesystem::path decisionsFile() const { return paths.supportFolder / "work-decisions.json"; }
    void writeDecisions(const std::string &json) const { write(decisionsFile(), json); }
    // Writes the file, making its folders first.
    static void write(const std::filesystem::path &file, const std::string &text) {
        brevane::files::ensureDirectory(file.parent_path());
        writeText(file, text);
    }

    // Names in the support folder that start with the prefix.
    std::vector<std::string> filesStartingWith(const std::string &prefix) const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator(support(), ec))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                out.push_back(entry.path().filename());
        return out;
    }

    // "event:stage" of every usage event posted so far.
    std::vector<std::string> events() {
        pass.telemetry.waitForPosts();
        std::vector<std::string> out;
        for (const auto &request : requestsTo(relay, "/v1/events")) {
            const auto body = request.json();
            out.push_back(body.at("event").get<std::string>() + ":" + body.at("stage").get<std::string>());
        }
        return out;
    }

    FakeRelay relay;
    PassEnv pass;
    TempDir dir;
    brevane::PlatformPaths paths = brevane::PlatformPaths::rootedAt(dir.path());
    KivStandInNeighbours standIns;
    brevane::Date now = brevane::Date{762825600.0}; // 2025-03-05, mid-morning UTC
    // What the factories were given.
    std::optional<std::optional<std::filesystem::path>> memoryFolder;
    std::optional<std::optional<std::filesystem::path>> documentsFolder;
};

// Runs `check` as "nobody" in a child when this process is root (root ignores folder modes), in
// this process otherwise; -1 when that is impossible. Call it before any AppStateEnv exists and
// make the env inside `check`: the env's relay starts threads, and a fork while they run can leave
// the child waiting on a lock that no thread of its own will free.
inline int asNobodyWhenRoot(const std::function<int()> &check) {
    return runningAsRoot() ? runUnprivileged(check) : check();
}

// Gives a folder back its write permission when it goes out of scope.
struct WritableAgain {
    std::filesystem::path folder;
    ~WritableAgain() {
        std::error_code ec;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
    }
};

// Runs the event loop until `done` holds, woken by each event; false after five seconds.
template <class Pred> bool processUntil(Pred done) { return waitFor(done, std::chrono::seconds(5)); }

} // namespace lumora::test
