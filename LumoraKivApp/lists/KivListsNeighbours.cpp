/*
 * Adapts the lists subsystem's functions to the service interfaces the state calls. One object
 * owns the three adapters, and replacing() puts their addresses into a set of neighbours. The two
 * adapters that need the pass services hold references to the same ones and hand them on with each
 * call, along with the caller's stop token.
 */
#include "LumoraKivApp/lists/KivListsNeighbours.hpp"

#include "LumoraKivApp/lists/KivStarterListIntelligence.hpp"
#include "LumoraKivApp/lists/KivTypeDrafting.hpp"

#include "Brevane/intelligence/KivRelationshipClassifier.hpp"

namespace lumora {

namespace {

class Classifier final : public KivRelationshipClassifierService {
  public:
    std::vector<brevane::KivRelationshipClassifier::Suggestion>
    suggestions(const std::vector<brevane::ContactThread> &threads, brevane::Date now) const override {
        return brevane::KivRelationshipClassifier::suggestions(threads, now);
    }
};

class StarterLists final : public KivStarterListService {
  public:
    explicit StarterLists(const KivPassServices &services) : m_services(services) {}
    std::vector<Assignment> assign(const std::vector<std::string> &slices,
                                   const std::optional<std::string> &world, SharedThreads threads,
                                   const Names &names, std::stop_token stop) override {
        return KivStarterListIntelligence::assign(slices, world, std::move(threads), names, m_services,
                                                  std::move(stop));
    }

  private:
    // A reference, not a copy: the services must still exist whenever assign() runs.
    const KivPassServices &m_services;
};

class TypeDrafting final : public KivTypeDraftingService {
  public:
    TypeDrafting(const KivPassServices &services, KivListsNeighbours::Clock clock)
        : m_services(services), m_clock(std::move(clock)) {}
    std::vector<brevane::KivTypeProposal> propose(SharedThreads threads, const Names &names,
                                                  const std::vector<std::string> &existingGroupNames,
                                                  std::stop_token stop) override {
        // The clock is read anew for each draft, on the calling thread. An empty clock would throw
        // std::bad_function_call here.
        return KivTypeDrafting::draft(std::move(threads), names, existingGroupNames, m_clock(), m_services,
                                      std::move(stop));
    }

  private:
    const KivPassServices &m_services;
    KivListsNeighbours::Clock m_clock;
};

} // namespace

// Defined here so that the header needs only a forward declaration and the adapter types stay
// private to this file.
struct KivListsNeighbours::Services {
    Services(const KivPassServices &services, Clock clock)
        : starterLists(services), typeDrafting(services, std::move(clock)) {}
    Classifier classifier;
    StarterLists starterLists;
    TypeDrafting typeDrafting;
};

KivListsNeighbours::KivListsNeighbours(const KivPassServices &services, Clock clock)
    : m_services(std::make_unique<Services>(services, std::move(clock))) {}
// Defaulted here, not in the header, because unique_ptr needs the complete Services type to delete
// it.
KivListsNeighbours::~KivListsNeighbours() = default;

KivNeighbours KivListsNeighbours::replacing(KivNeighbours others) {
    // Plain pointers into m_services, which die with this object. The remaining neighbours pass
    // through as given.
    others.classifier = &m_services->classifier;
    others.starterLists = &m_services->starterLists;
    others.typeDrafting = &m_services->typeDrafting;
    return others;
}

} // namespace lumora
