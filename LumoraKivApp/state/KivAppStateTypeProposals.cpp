// Drafting relationship types for review: the type-drafting neighbour on a worker, or in demo mode
// a fixed answer over the sample people that goes through the same validator as a model's.
#include "LumoraKivApp/state/KivAppState.hpp"
#include "LumoraKivApp/state/KivSampleNames.hpp"

#include "Brevane/intelligence/KivDynamicTypes.hpp"

#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string sampleHandle(std::size_t n) { return std::string(lumora::KivSampleNames::contact(n).handle); }

// What a model might answer for the sample workspace: two types, each over people the demo knows.
std::string sampleAnswer() {
    auto handles = [](std::initializer_list<std::size_t> people) {
        std::string list;
        for (const auto n : people)
            list += (list.empty() ? "\"" : ",\"") + sampleHandle(n) + "\"";
        return "[" + list + "]";
    };
    return R"({"types":[{"name":"Inner Circle","symbol":"heart.fill",)"
           R"("rationale":"You write to them most, late evenings and weekends included.","handles":)" +
           handles({1, 2, 5}) +
           R"(},{"name":"Travel Crew","symbol":"airplane",)"
           R"("rationale":"Flights, hotels and schedules come up again and again.","handles":)" +
           handles({3, 4, 8}) + "}]}";
}

} // namespace

void KivAppState::proposeTypes() {
    std::vector<std::string> groupNames;
    for (const auto &group : m_dispositions.relationshipGroups)
        groupNames.push_back(group.name);
    setTypeProposals({});
    if (isDemoMode()) {
        m_typeProposalTask.stop();
        std::set<std::string> known;
        for (const auto &thread : threads())
            known.insert(thread.handleID);
        setTypeProposals(brevane::KivDynamicTypes::validate(sampleAnswer(), known, groupNames));
        setProposingTypes(false);
        return;
    }
    setProposingTypes(true);
    m_typeProposalTask.start(
        [service = m_neighbours.typeDrafting, threads = lumora::SharedThreads(m_threads), names = m_names,
         groupNames](std::stop_token stop) mutable {
            return service->propose(std::move(threads), *names, groupNames, std::move(stop));
        },
        [this](std::vector<brevane::KivTypeProposal> proposals) {
            setTypeProposals(std::move(proposals));
            setProposingTypes(false);
        },
        [this](const std::exception_ptr &) { setProposingTypes(false); });
}
