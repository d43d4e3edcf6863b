/*
 * Supplies a KivNeighbours whose services have no real work behind them. Lookups answer with empty
 * text, empty lists or no value, while creating a document or sending a message throws, so neither
 * can pass for done. The draft composer alone gives back content, copied from its inputs. Agent
 * memory and document stores come from factories that make a new object at each call; the other
 * services live in one Services block that KivStandInNeighbours owns and are lent out as plain
 * pointers.
 */
#include "LumoraKivApp/state/KivNeighbours.hpp"

#include "Brevane/intelligence/KivDocumentStore.hpp"

namespace lumora {

namespace {

class NoAgentMemory final : public KivAgentMemoryService {
  public:
    void adoptPersons(const std::vector<brevane::PersonAliasGroup> &) override {}
    std::string note(const std::string &) const override { return {}; }
};

class NoDocuments final : public KivDocumentStoreService {
  public:
    std::vector<brevane::KivDocument> list() const override { return {}; }
    using KivDocumentStoreService::create;
    // Throws instead of returning a document, since a returned one would read as saved. The using
    // line above keeps the base's other create overloads visible, which this override would
    // otherwise hide.
    brevane::KivDocument create(const std::string &, const std::string &, const std::optional<std::string> &,
                                const std::optional<std::string> &, const std::optional<std::string> &, bool,
                                brevane::Date) override {
        throw brevane::KivDocumentWriteError("Documents can't be saved yet.");
    }
    void remove(const std::string &) override {}
};

class NoDocumentComposer final : public KivDocumentComposerService {
  public:
    std::string systemPrompt(const brevane::KivDocumentComposer::Context &, brevane::Date) const override {
        return {};
    }
    // No text decodes here, not even a well-formed draft, so callers always take their no-draft
    // path.
    std::optional<brevane::KivDocumentComposer::Draft> decode(const std::string &) const override {
        return std::nullopt;
    }
};

// Carries the given values over; derives nothing from the thread.
class PlainDraftComposer final : public KivDraftComposerService {
  public:
    brevane::KivDraftComposer::Context
    context(const brevane::ContactThread &, const std::string &personName, const std::string &goal,
            const std::optional<std::string> &relationshipType,
            const std::vector<brevane::KivWorkQueue::Item> &openWork,
            const std::vector<brevane::KivDraftComposer::RevisionExample> &learnedRevisions,
            const std::vector<std::string> &availability, int, int) const override {
        brevane::KivDraftComposer::Context context;
        context.personName = personName;
        // Only the goal passes through Line::outside; the other values are copied as given. The
        // thread and the two integers are ignored.
        context.goal = brevane::text::Line::outside(goal);
        context.relationshipType = relationshipType;
        context.openWork = openWork;
        context.learnedRevisions = learnedRevisions;
        context.availability = availability;
        return context;
    }
};

class NoSuggestions final : public KivRelationshipClassifierService {
  public:
    std::vector<brevane::KivRelationshipClassifier::Suggestion>
    suggestions(const std::vector<brevane::ContactThread> &, brevane::Date) const override {
        return {};
    }
};

class NoStarterLists final : public KivStarterListService {
  public:
    // Returns at once, so the stop token is never consulted.
    std::vector<Assignment> assign(const std::vector<std::string> &, const std::optional<std::string> &,
                                   SharedThreads, const Names &, std::stop_token) override {
        return {};
    }
};

class NoTypeDrafting final : public KivTypeDraftingService {
  public:
    std::vector<brevane::KivTypeProposal>
    propose(SharedThreads, const Names &, const std::vector<std::string> &, std::stop_token) override {
        return {};
    }
};

class FailingSender final : public KivMessagesSenderService {
  public:
    void send(const std::string &, const std::string &) override {
        // Every send ends here, whatever the arguments, so a caller must be ready to catch
        // SendFailure.
        throw SendFailure("Messages did not accept the send.");
    }
};

} // namespace

struct KivStandInNeighbours::Services {
    NoDocumentComposer documentComposer;
    PlainDraftComposer draftComposer;
    NoSuggestions classifier;
    NoStarterLists starterLists;
    NoTypeDrafting typeDrafting;
    FailingSender messagesSender;
};

KivStandInNeighbours::KivStandInNeighbours() : m_services(std::make_unique<Services>()) {}
// Defaulted here, after Services is defined, because destroying the unique_ptr needs the complete
// type.
KivStandInNeighbours::~KivStandInNeighbours() = default;

// The plain pointers set below stay valid only while this object's Services lives, so it must
// outlive every KivNeighbours it returned. Repeated calls lend the same services.
KivNeighbours KivStandInNeighbours::neighbours() {
    KivNeighbours n;
    // Both factories ignore the path and capture nothing, so they do not depend on this object's
    // lifetime.
    n.makeAgentMemory = [](const std::optional<std::filesystem::path> &) {
        return std::make_unique<NoAgentMemory>();
    };
    n.makeDocumentStore = [](const std::optional<std::filesystem::path> &) {
        return std::make_unique<NoDocuments>();
    };
    n.documentComposer = &m_services->documentComposer;
    n.draftComposer = &m_services->draftComposer;
    n.classifier = &m_services->classifier;
    n.starterLists = &m_services->starterLists;
    n.typeDrafting = &m_services->typeDrafting;
    n.messagesSender = &m_services->messagesSender;
    return n;
}

} // namespace lumora
