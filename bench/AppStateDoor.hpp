#pragma once
// The state's test door, defined once for the benchmark executables that include it: the analysis
// is the only public way to publish group threads, and it needs a Messages database; and a share of
// the published threads, as a worker reading them holds one.
#include "LumoraKivApp/state/KivAppState.hpp"

#include <memory>
#include <utility>
#include <vector>

namespace lumora::test {
class AppStateAccess {
  public:
    static void setGroupThreadList(KivAppState &state, std::vector<brevane::ContactThread> threads) {
        state.m_groupThreadList = std::make_shared<KivAppState::ThreadList>(std::move(threads));
    }
    static std::shared_ptr<const KivAppState::ThreadList> sharedThreads(const KivAppState &state) {
        return state.m_threads;
    }
};
} // namespace lumora::test
