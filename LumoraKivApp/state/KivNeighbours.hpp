#pragma once
// What the application state needs of its neighbouring subsystems, one abstract class each with
// only the members the state uses, and the no-effect stand-ins the application runs on until the
// owning subsystem lands: no notes or documents, no suggestions, a failing send.
// Tests implement these with fakes.
//
// Threads: the state calls every member on the main thread, except where a member says it runs
// on a worker (then it must not touch any QObject and must honour the stop token).
#include "LumoraKivApp/state/KivAppStateTypes.hpp"
#include "LumoraKivApp/state/KivDispositionStore.hpp"

#include "LumoraKivApp/intelligence/KivDeskBrief.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Line.hpp"
#include "Brevane/intelligence/KivAgentMemory.hpp"
#include "Brevane/intelligence/KivCalendar.hpp"
#include "Brevane/intelligence/KivDocument.hpp"
#include "Brevane/intelligence/KivDocumentComposer.hpp"
#include "Brevane/intelligence/KivDraftComposer.hpp"
#include "Brevane/intelligence/KivRelationshipClassifier.hpp"
#include "Brevane/intelligence/KivTypeProposal.hpp"
#include "Brevane/sources/ContactThread.hpp"
#include "Brevane/work/KivWorkQueue.hpp"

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

class KivAppState; // the application state, which the entry's neighbours bind to

namespace lumora {

using Names = std::map<std::string, std::string>; // display name by handle
// The state's published threads, shared with a worker that reads them.
using SharedThreads = std::shared_ptr<const std::vector<brevane::ContactThread>>;

// Per-person memory notes, over a folder or in memory only. Owned by the state, lent to the
// agent engine.
class KivAgentMemoryService {
  public:
    virtual ~KivAgentMemoryService() = default;
    // Moves notes kept under any alias onto the person's note and rewrites the alias index.
    virtual void adoptPersons(const std::vector<brevane::PersonAliasGroup> &persons) = 0;
    // The person's note found through the alias index; empty when there is none. Never fails.
    virtual std::string note(const std::string &handleID) const = 0;
    // Writes the notes the folder refused before; true when nothing is left unsaved.
    virtual bool saveUnsaved() { return true; }
    // Called after each write with whether something is left unsaved; replaces the previous one.
    virtual void setOnWrite(const std::function<void(bool unsaved)> & /*onWrite*/) {}
    // The notes the folder refused, by note key.
    virtual std::map<std::string, std::string> unsavedNotes() const { return {}; }
    // Takes kept notes back (unknown keys are dropped) and writes them as saveUnsaved does.
    virtual bool restoreNotes(const std::map<std::string, std::string> & /*notes*/) { return true; }
    // The notes a write moved aside since the last call, because they could not be read whole.
    virtual std::vector<brevane::KivAgentMemory::SetAside> takeSetAside() { return {}; }
};
// Makes the memory over a folder, or in memory only without one.
using KivAgentMemoryFactory =
    std::function<std::unique_ptr<KivAgentMemoryService>(const std::optional<std::filesystem::path> &)>;

// The user's documents, over a folder or in memory only. Owned by the state.
class KivDocumentStoreService {
  public:
    virtual ~KivDocumentStoreService() = default;
    // All documents, in the store's order.
    virtual std::vector<brevane::KivDocument> list() const = 0;
    // A new document (new id, trimmed title or "Untitled", created and updated at now), saved;
    // marked as the user's own text when `editedByUser` (an edit of a document removed meanwhile
    // is saved as a new one). Throws when it cannot be saved.
    virtual brevane::KivDocument create(const std::string &title, const std::string &body,
                                        const std::optional<std::string> &personName,
                                        const std::optional<std::string> &handleID,
                                        const std::optional<std::string> &sourceItemID, bool editedByUser,
                                        brevane::Date now) = 0;
    brevane::KivDocument create(const std::string &title, const std::string &body,
                                const std::optional<std::string> &personName,
                                const std::optional<std::string> &handleID,
                                const std::optional<std::string> &sourceItemID, brevane::Date now) {
        return create(title, body, personName, handleID, sourceItemID, false, now);
    }
    // Replaces the title and body of the document with the id, saved; none when there is no such
    // document (the stand-ins keep none). Throws when it cannot be saved.
    virtual std::optional<brevane::KivDocument> update(const std::string & /*id*/,
                                                       const std::string & /*title*/,
                                                       const std::string & /*body*/, bool /*editedByUser*/,
                                                       brevane::Date /*now*/) {
        return std::nullopt;
    }
    // Removes the document and its file; an unknown id does nothing.
    virtual void remove(const std::string &id) = 0;
};
using KivDocumentStoreFactory =
    std::function<std::unique_ptr<KivDocumentStoreService>(const std::optional<std::filesystem::path> &)>;

// Writes the work-product document an open item calls for.
class KivDocumentComposerService {
  public:
    virtual ~KivDocumentComposerService() = default;
    // The system prompt; it asks for a JSON object with "title" and "body".
    virtual std::string systemPrompt(const brevane::KivDocumentComposer::Context &context,
                                     brevane::Date now) const = 0;
    // The model's answer as a titled draft; none when it cannot be read.
    virtual std::optional<brevane::KivDocumentComposer::Draft> decode(const std::string &answer) const = 0;
};

// Builds the context of a reply draft from a thread; never fails.
class KivDraftComposerService {
  public:
    virtual ~KivDraftComposerService() = default;
    virtual brevane::KivDraftComposer::Context
    context(const brevane::ContactThread &thread, const std::string &personName, const std::string &goal,
            const std::optional<std::string> &relationshipType,
            const std::vector<brevane::KivWorkQueue::Item> &openWork,
            const std::vector<brevane::KivDraftComposer::RevisionExample> &learnedRevisions,
            const std::vector<std::string> &availability, int recentMessageLimit,
            int sentExampleLimit) const = 0;
};

// The application's one calendar connection; owned by the application entry, attached to the
// state after launch.
class KivCalendarService {
  public:
    using ChangeHandler = std::function<void(bool enabled, const std::set<std::string> &selectedIDs)>;
    virtual ~KivCalendarService() = default;
    // Starts from the stored setting: lists and observes the calendars when enabled and allowed.
    // A stored selection is the user's choice; without one the default selection applies.
    virtual void bootstrap(bool enabled, const std::optional<std::set<std::string>> &selectedIDs) = 0;
    // Whether the user chose the selection last reported (switched a calendar, or it was restored
    // as chosen) rather than the default rule making it; a chosen "all off" stays off when the
    // calendars change.
    virtual bool selectionChosen() const { return false; }
    // Replaces the change callback; the store calls it on the main thread.
    virtual void setOnChange(ChangeHandler handler) = 0;
    // Free slots over the next 10 days, one line each; empty when no calendar is connected.
    virtual std::vector<std::string> availabilityLines(brevane::Date now) const = 0;
    // The events of the switched-on calendars overlapping [from, to), earliest start first; none
    // unless connected. The person page reads these.
    virtual std::vector<brevane::KivCalendar::Event> events(brevane::Date from, brevane::Date to) const {
        (void)from;
        (void)to;
        return {};
    }
};

// Keyword classifier of the direct threads into grouping suggestions.
class KivRelationshipClassifierService {
  public:
    virtual ~KivRelationshipClassifierService() = default;
    // At most one suggestion per qualifying contact, strongest first; spam-like handles and
    // weak evidence give none. Never fails.
    virtual std::vector<brevane::KivRelationshipClassifier::Suggestion>
    suggestions(const std::vector<brevane::ContactThread> &threads, brevane::Date now) const = 0;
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
    // Runs on a worker; never fails: any problem gives an empty list. Lets go of `threads` once
    // read, before it waits on the model, so a new message need not copy them meanwhile.
    virtual std::vector<Assignment> assign(const std::vector<std::string> &slices,
                                           const std::optional<std::string> &world, SharedThreads threads,
                                           const Names &names, std::stop_token stop) = 0;
};

// Drafts relationship-type proposals from the user's history for review.
class KivTypeDraftingService {
  public:
    virtual ~KivTypeDraftingService() = default;
    // Runs on a worker; never fails: any problem gives an empty list. Lets go of `threads` as
    // assign() does.
    virtual std::vector<brevane::KivTypeProposal> propose(SharedThreads threads, const Names &names,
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

// The demo's built-in workspace, made by the shell (KivSampleData): the analysis it shows and the
// decisions that go with it, both of the given now. Pure; called on the main thread.
struct KivSampleWorkspace {
    std::function<KivAppStateTypes::Analysis(brevane::Date now)> make;
    std::function<KivDispositionStore::State(brevane::Date now)> dispositions;
};

class KivAgentEngineService;

// The neighbours handed to the state. The services are borrowed and must outlive it; the
// factories make the stores the state owns.
struct KivNeighbours {
    KivAgentMemoryFactory makeAgentMemory;
    KivDocumentStoreFactory makeDocumentStore;
    KivDocumentComposerService *documentComposer = nullptr; // non-null
    KivDraftComposerService *draftComposer = nullptr;       // non-null
    KivRelationshipClassifierService *classifier = nullptr; // non-null
    KivStarterListService *starterLists = nullptr;          // non-null
    KivTypeDraftingService *typeDrafting = nullptr;         // non-null
    KivMessagesSenderService *messagesSender = nullptr;     // non-null
    // Empty functions: demo mode shows an empty workspace.
    KivSampleWorkspace sampleWorkspace;
    // The entry's agent engine, which the Desk reads the brief from and asks; null: none.
    KivAgentEngineService *engine = nullptr;
};

// The stand-ins, owned together; neighbours() lends them. Outlives the state it is given to.
class KivStandInNeighbours {
  public:
    KivStandInNeighbours();
    ~KivStandInNeighbours();
    KivStandInNeighbours(const KivStandInNeighbours &) = delete;
    KivStandInNeighbours &operator=(const KivStandInNeighbours &) = delete;

    KivNeighbours neighbours();

  private:
    struct Services;
    std::unique_ptr<Services> m_services;
};

// The agent engine, owned by the application entry: it holds the desk brief and answers
// questions. The stand-in has no answer and no brief.
class KivAgentEngineService {
  public:
    virtual ~KivAgentEngineService() = default;
    // Binds to the state without owning it; every later call is harmless.
    virtual void attach(::KivAppState &state) = 0;
    // The desk-brief check after new open work was published.
    virtual void triage(::KivAppState &state) = 0;
    // The brief the Desk shows; none until one was made.
    virtual std::optional<lumora::KivDeskBrief> brief() const { return std::nullopt; }
    // Called on the main thread after `brief()` changed; replaces the previous one.
    virtual void setOnBriefChange(const std::function<void()> &) {}
    // A question a page composed about an item (none of its words typed by the user), answered
    // on the Agent page. Only a composed line: a name or a title in it is outside text, and the
    // run reads it so from its first step.
    virtual void begin(const brevane::text::Line &question) { (void)question; }
};

// The phone channel, owned by the application entry. The stand-in is never paired.
class KivPhoneChannelService {
  public:
    virtual ~KivPhoneChannelService() = default;
    // Binds to both without owning them and loads the stored pairing; repeatable.
    virtual void attach(::KivAppState &state, KivAgentEngineService &engine) = 0;
    virtual bool isPaired() const = 0;
    // The Settings pairing row; the defaults are the stand-in's: unpaired, idle, calls ignored.
    enum class PairingState { unpaired, codeSent, paired };
    virtual PairingState pairingState() const { return PairingState::unpaired; }
    virtual std::string pairedNumber() const { return {}; }
    virtual std::string pairingLine() const { return {}; }
    // What the phone texts to get the code while one is awaited ("pair" and this Mac's digits).
    virtual std::string pairingText() const { return "pair"; }
    virtual bool busy() const { return false; }
    virtual std::string pairingError() const { return {}; } // empty when there is none
    virtual void beginPairing(const std::string &) {}
    virtual void completePairing(const std::string &) {}
    virtual void unpair() {}
    virtual void startOver() {}
    // Called on the main thread after any of the above changed; replaces the previous one.
    virtual void setOnPairingChange(const std::function<void()> &) {}
};

class KivStandInAgentEngine final : public KivAgentEngineService {
  public:
    void attach(::KivAppState &) override {}
    void triage(::KivAppState &) override {}
};

class KivStandInPhoneChannel final : public KivPhoneChannelService {
  public:
    void attach(::KivAppState &, KivAgentEngineService &) override {}
    bool isPaired() const override { return false; }
};

} // namespace lumora
