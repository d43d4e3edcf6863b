// The one answer of every write tool whose store refused the file: the change is kept in memory
// and the user told (the state's save alert), so the model must not call it saved.
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include <utility>

using Engine = KivRelationshipAgentEngine;
using brevane::text::Line;
using brevane::text::Ours;

Engine::ToolExecution Engine::notSaved(Line status, std::string_view what) {
    auto execution = ToolExecution::of(
        std::move(status),
        Line::compose("Not saved: {} could not be written to disk. It is kept in memory and "
                      "written at the next save that goes through. Tell the user it is not "
                      "saved yet.",
                      {Ours{what}}));
    execution.keptUnsaved = true;
    return execution;
}

Engine::ToolExecution Engine::unlessUnsaved(const KivAppState &state, KivAppState::Store store,
                                            ToolExecution done, Line status, std::string_view what) {
    if (!state.holdsUnsaved(store)) return done;
    auto execution = notSaved(std::move(status), what);
    execution.handles = std::move(done.handles);
    return execution;
}
