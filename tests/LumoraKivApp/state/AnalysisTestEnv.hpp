#pragma once
// Analysis runs over a real Messages database made by make-chatdb, the sample workspace in demo
// mode, and a record of the phases a state went through.
#include "tests/LumoraKivApp/state/AppStateAccess.hpp"
#include "tests/support/QtTestSupport.hpp"

#include "LumoraKivApp/shell/KivSampleData.hpp"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace lumora::test {

inline std::filesystem::path makeChatDBTool() {
    return std::filesystem::path(LUMORA_BIN_DIR) / "make-chatdb";
}

// make-chatdb N into the file (appending N more messages when asked; a WhatsApp history instead of
// a Messages database when asked); false when it failed.
inline bool makeChatDB(const std::filesystem::path &database, int messages, bool append = false,
                       bool whatsapp = false) {
    brevane::files::ensureDirectory(database.parent_path());
    const auto result = runShell("'" + makeChatDBTool().string() + "' " + std::to_string(messages) + " '" +
                                 database.string() + "'" + (append ? " --append" : "") +
                                 (whatsapp ? " --whatsapp" : "") + " >/dev/null 2>&1");
    return result.exitCode == 0;
}

// A state whose demo mode shows the sample workspace.
inline std::unique_ptr<KivAppState> makeWithSample(AppStateEnv &env, const std::vector<std::string> &flags) {
    std::vector<std::string> arguments{"lumora-kiv"};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    auto neighbours = env.standIns.neighbours();
    neighbours.sampleWorkspace = KivSampleData::workspace();
    return std::make_unique<KivAppState>(
        env.paths, KivLaunchFlags::parse(arguments), [&env] { return env.now; }, env.pass.services,
        std::move(neighbours));
}

// "phase" or "phase:text" of every phase the state showed, in order.
class PhaseLog {
  public:
    explicit PhaseLog(KivAppState &state) {
        QObject::connect(&state, &KivAppState::phaseChanged, [this, &state] {
            const auto text = state.phaseMessage().toStdString();
            entries.push_back(state.phaseName().toStdString() + (text.empty() ? "" : ":" + text));
        });
    }
    std::vector<std::string> entries;
};

// Runs the event loop until `done` holds or `seconds` pass (runs over a real database take a while
// in a debug build).
template <class Pred> bool waitUntil(Pred done, int seconds = 60) {
    return waitFor(done, std::chrono::seconds(seconds));
}

// Waits until no run is out and the phase has settled (not checking access, not indexing).
inline bool settle(KivAppState &state) {
    return waitUntil([&state] {
        return !state.isAnalysisRunning() && !state.isRefreshing() &&
               !std::holds_alternative<KivAppState::Indexing>(state.phaseValue()) &&
               !std::holds_alternative<KivAppState::CheckingAccess>(state.phaseValue());
    });
}

inline bool isReady(const KivAppState &state) {
    return std::holds_alternative<KivAppState::Ready>(state.phaseValue());
}

} // namespace lumora::test
