#include "LumoraKivApp/state/KivNeighbours.hpp"

namespace lumora {

namespace {

class NoAgentMemory final : public KivAgentMemoryService {
  public:
    void adoptPersons(const std::vector<brevane::PersonAliasGroup> &) override {}
    std::string note(const std::string &) const override { return {}; }
};

class CalendarOff final : public KivCalendarService {
  public:
    void bootstrap(bool, const std::optional<std::set<std::string>> &) override {}
    void setOnChange(ChangeHandler handler) override { m_handler = std::move(handler); }
    std::vector<std::string> availabilityLines(brevane::Date) const override { return {}; }

  private:
    ChangeHandler m_handler; // kept as a real store would; never called
};

class NoStarterLists final : public KivStarterListService {
  public:
    std::vector<Assignment> assign(const std::vector<std::string> &, const std::optional<std::string> &,
                                   const std::vector<brevane::ContactThread> &, const Names &,
                                   std::stop_token) override {
        return {};
    }
};

class NoTypeDrafting final : public KivTypeDraftingService {
  public:
    std::vector<brevane::KivTypeProposal> propose(const std::vector<brevane::ContactThread> &, const Names &,
                                                  const std::vector<std::string> &, std::stop_token) override {
        return {};
    }
};

class FailingSender final : public KivMessagesSenderService {
  public:
    void send(const std::string &, const std::string &) override {
        throw SendFailure("Messages did not accept the send.");
    }
};

} // namespace

struct KivStandInNeighbours::Services {
    CalendarOff calendar;
    NoStarterLists starterLists;
    NoTypeDrafting typeDrafting;
    FailingSender messagesSender;
};

KivStandInNeighbours::KivStandInNeighbours() : m_services(std::make_unique<Services>()) {}
KivStandInNeighbours::~KivStandInNeighbours() = default;

KivNeighbours KivStandInNeighbours::neighbours() {
    KivNeighbours n;
    n.makeAgentMemory = [](const std::optional<std::filesystem::path> &) {
        return std::make_unique<NoAgentMemory>();
    };
    n.starterLists = &m_services->starterLists;
    n.typeDrafting = &m_services->typeDrafting;
    n.messagesSender = &m_services->messagesSender;
    return n;
}

KivCalendarService &KivStandInNeighbours::calendar() { return m_services->calendar; }

} // namespace lumora
