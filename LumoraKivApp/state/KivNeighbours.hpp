#pragma once
// What the application state needs of its neighbouring subsystems, one abstract class each with
// only the members the state uses, and the no-effect stand-ins the application runs on until the
// owning subsystem lands: no notes or documents, calendar off, no suggestions, a failing send.
// Tests implement these with fakes.
//
// Threads: the state calls every member on the main thread, except where a member says it runs
// on a worker (then it must not touch any QObject and must honour the stop token).
#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/intelligence/KivTypeProposal.hpp"
#include "Brevane/sources/ContactThread.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace lumora {

using Names = std::map<std::string, std::string>; // display name by handle

// Per-person memory notes, over a folder or in memory only. Owned by the state, lent to the
// agent engine.
class KivAgentMemoryService {
  public:
    virtual ~KivAgentMemoryService() = default;
    // Moves notes kept under any alias onto the person's note and rewrites the alias index.
    virtual void adoptPersons(const std::vector<brevane::PersonAliasGroup> &persons) = 0;
    // The person's note found through the alias index; empty when there is none. Never fails.
    virtual std::string note(const std::string &handleID) const = 0;
};
// Makes the memory over a folder, or in memory only without one.
using KivAgentMemoryFactory =
    std::function<std::unique_ptr<KivAgentMemoryService>(const std::optional<std::filesystem::path> &)>;

// The application's one calendar connection; owned by the application entry, attached to the
// state after launch.
class KivCalendarService {
  public:
    using ChangeHandler = std::function<void(bool enabled, const std::set<std::string> &selectedIDs)>;
    virtual ~KivCalendarService() = default;
    // Starts from the stored setting: lists and observes the calendars when enabled and allowed.
    virtual void bootstrap(bool enabled, const std::optional<std::set<std::string>> &selectedIDs) = 0;
    // Replaces the change callback; the store calls it on the main thread.
    virtual void setOnChange(ChangeHandler handler) = 0;
    // Free slots over the next 10 days, one line each; empty when no calendar is connected.
    virtual std::vector<std::string> availabilityLines(brevane::Date now) const = 0;
};

// Assigns contacts to the user's starter lists through the model.
class KivStarterListService {
  public:
    struct Assignment {
        std::string handleID; // exactly as offered
        std::string listName; // one of the given names exactly
        bool operator==(const Assignment &) const = default;
    };
    virtual ~KivStarterListService() = default;
    // Runs on a worker; never fails: any problem gives an empty list.
    virtual std::vector<Assignment> assign(const std::vector<std::string> &slices,
                                           const std::optional<std::string> &world,
                                           const std::vector<brevane::ContactThread> &threads, const Names &names,
                                           std::stop_token stop) = 0;
};

// Drafts relationship-type proposals from the user's history for review.
class KivTypeDraftingService {
  public:
    virtual ~KivTypeDraftingService() = default;
    // Runs on a worker; never fails: any problem gives an empty list.
    virtual std::vector<brevane::KivTypeProposal> propose(const std::vector<brevane::ContactThread> &threads,
                                                          const Names &names,
                                                          const std::vector<std::string> &existingGroupNames,
                                                          std::stop_token stop) = 0;
};

// Sends one text to a handle through the Messages application.
class KivMessagesSenderService {
  public:
    struct SendFailure : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    virtual ~KivMessagesSenderService() = default;
    // Runs on a worker and waits for the send; throws SendFailure with the text to show.
    virtual void send(const std::string &text, const std::string &handleID) = 0;
};

// The neighbours handed to the state. The services are borrowed and must outlive it; the
// factories make the stores the state owns.
struct KivNeighbours {
    KivAgentMemoryFactory makeAgentMemory;
    KivStarterListService *starterLists = nullptr;    // non-null
    KivTypeDraftingService *typeDrafting = nullptr;   // non-null
    KivMessagesSenderService *messagesSender = nullptr; // non-null
};

// The stand-ins, owned together; neighbours() lends them. Outlives the state it is given to.
class KivStandInNeighbours {
  public:
    KivStandInNeighbours();
    ~KivStandInNeighbours();
    KivStandInNeighbours(const KivStandInNeighbours &) = delete;
    KivStandInNeighbours &operator=(const KivStandInNeighbours &) = delete;

    KivNeighbours neighbours();
    // Calendar off: never connects, no availability.
    KivCalendarService &calendar();

  private:
    struct Services;
    std::unique_ptr<Services> m_services;
};

} // namespace lumora
