// Documents drafted for work items: the item's conversation and the user's voice go to the model
// on a worker (one per item, so drafts for different items run side by side); the answer is
// stored and opened on the Documents tab.
#include "LumoraKivApp/state/KivAppState.hpp"

#include "LumoraKivApp/support/KivErrorText.hpp"

#include "Brevane/foundation/Text.hpp"

#include <algorithm>

using Item = brevane::KivWorkQueue::Item;

namespace {

// This window limits only the messages sent as recent conversation; the sent examples are picked
// from the whole thread before their own limit applies.
constexpr std::size_t kRecentMessages = 24;
constexpr std::size_t kSentExamples = 8;
constexpr std::int64_t kMaxTokens = 12288;
constexpr const char *kRequest = "Produce the deliverable for the open item now.";
constexpr const char *kNotConfigured = "Relationship intelligence isn't configured.";
constexpr const char *kNoConversation = "That conversation is no longer available.";
constexpr const char *kNoDraft = "The agent couldn't produce that draft. Try again.";
constexpr const char *kDraftKept = " The draft is kept until you save it again.";
constexpr const char *kEditKept = "Ostrel couldn't save your edit of a document. Check that its folder is "
                                  "writable. The edit is kept until you save it again.";

std::string_view kindWord(brevane::KivWorkQueue::Kind kind) { return brevane::KivWorkQueue::rawValue(kind); }

} // namespace

// Checks run on the calling thread, the model call runs on the item's worker, and one of two
// callbacks stores or reports the result. The early returns come before the id enters
// m_draftingItemIDs, because only those callbacks take it out again.
void KivAppState::draftWithAgent(const Item &item) {
    // A repeated request returns before the error is cleared, so a draft under way is left
    // undisturbed.
    if (m_draftingItemIDs.contains(item.id)) return;
    setDocumentError(std::nullopt);
    if (m_flags.isDemoMode) {
        // The sample is stored at once, without a worker, so the item is never marked as drafting.
        showDocument(storeDemoDocument(item.displayName, item.handleID, item.id).id);
        return;
    }
    if (!m_services.ai.available()) {
        setDocumentError(kNotConfigured);
        return;
    }
    const brevane::ContactThread *conversation = nullptr;
    // Direct threads are searched before groups, so a handle found in both lists resolves to the
    // direct thread.
    for (const auto *list : {&threads(), &groupThreadList()}) {
        const auto found = std::find_if(list->begin(), list->end(),
                                        [&item](const auto &t) { return t.handleID == item.handleID; });
        if (found != list->end()) {
            conversation = &*found;
            break;
        }
    }
    if (!conversation) {
        setDocumentError(kNoConversation);
        return;
    }
    auto ids = m_draftingItemIDs;
    ids.insert(item.id);
    setDraftingItemIDs(std::move(ids));

    brevane::KivDocumentComposer::Context context;
    context.personName = displayName(item.handleID, conversation->displayName);
    context.itemKind = std::string(kindWord(item.kind));
    context.itemTitle = item.title;
    context.itemReason = item.reason;
    const auto &messages = conversation->messages;
    // The size test keeps the iterator from going before begin() on a short thread: 30 messages
    // send the 7th to the 30th, 10 messages send all 10.
    context.recentMessages.assign(messages.size() > kRecentMessages ? messages.end() - kRecentMessages
                                                                    : messages.begin(),
                                  messages.end());
    // Whitespace-only texts are skipped, as they show nothing of the user's voice; the others are
    // added untrimmed.
    for (const auto &m : messages)
        if (m.isFromMe && !brevane::text::trim(m.text).empty()) context.sentExamples.push_back(m.text);
    // Dropping from the front keeps the latest examples: of 11, the first 3 go.
    if (context.sentExamples.size() > kSentExamples)
        context.sentExamples.erase(context.sentExamples.begin(), context.sentExamples.end() - kSentExamples);
    context.memoryNote = m_agentMemory->note(item.handleID);

    // The prompt is finished here and copied into the work, so the worker never reads the
    // conversation, which belongs to this object's state.
    const std::string system = m_neighbours.documentComposer->systemPrompt(context, m_clock());
    // The first draft of an item finds an empty slot and creates its worker; a later draft of the
    // same item reuses it.
    auto &worker = m_documentTasks[item.id];
    if (!worker) worker = std::make_unique<lumora::KivWorker>(this);
    // The work holds m_services by reference, so the services must outlive it. The stop token is
    // passed on to the chat call.
    worker->start(
        [system, &services = m_services](std::stop_token stop) {
            const auto blocks = services.ai.chat(
                system, {brevane::Agent::ChatMessage::user(kRequest)}, {}, 0, "document", kMaxTokens,
                "anthropic", [](const std::string &) {}, stop);
            return lumora::pass::joinedText(blocks);
        },
        [this, item, personName = context.personName](const std::string &answer) {
            if (const auto draft = m_neighbours.documentComposer->decode(answer)) {
                // A missing document needs no error set here: saveDraftedDocument has by then kept
                // the draft and reported the failure. The nullopt and false mark a new document
                // not edited by the user.
                if (const auto document =
                        saveDraftedDocument({draft->title, draft->body, personName, item.handleID, item.id,
                                             std::nullopt, false})) {
                    showDocument(document->id);
                    usageEvent("kiv_action_created", "document");
                }
            } else {
                setDocumentError(kNoDraft);
            }
            // Reached after a stored, a refused and an undecodable answer alike; without it the
            // item could not be drafted again.
            finishDrafting(item.id);
        },
        [this, id = item.id](const std::exception_ptr &error) {
            const std::string said = relayFailureText(error);
            setDocumentError(said.empty() ? kNoDraft : said); // every other failure reads the same
            finishDrafting(id);
        });
}

// A draft with a document id is tried as an update first, and an empty result falls through to
// create. A throw from either keeps the draft and returns nullopt.
std::optional<brevane::KivDocument> KivAppState::saveDraftedDocument(DraftedDocument draft) {
    try {
        if (draft.documentID)
            if (auto rewritten = m_documents->update(*draft.documentID, draft.title, draft.body,
                                                     draft.editedByUser, m_clock()))
                return rewritten;
        // A rewrite of a document gone since is a new one, still the user's when the edit was.
        return m_documents->create(draft.title, draft.body, draft.personName, draft.handleID,
                                   draft.sourceItemID, draft.editedByUser, m_clock());
    } catch (...) {
        // The draft is still whole here, since the calls above were given its fields without
        // moving them.
        keepUnsavedDocument(std::move(draft), std::current_exception());
        return std::nullopt;
    }
}

void KivAppState::keepDraft(DraftedDocument draft) {
    // A draft without a document id matches only a fully equal one, so two different new drafts
    // for one item are both kept, while two rewrites of one document share a single entry.
    const auto same =
        std::find_if(m_unsavedDocuments.begin(), m_unsavedDocuments.end(), [&](const auto &kept) {
            return kept == draft || (draft.documentID && kept.documentID == draft.documentID);
        });
    if (same == m_unsavedDocuments.end())
        m_unsavedDocuments.push_back(std::move(draft));
    else
        *same = std::move(draft); // the latest rewrite of a document is the one to save
}

void KivAppState::keepUnsavedDocument(DraftedDocument draft, const std::exception_ptr &error) {
    keepDraft(std::move(draft));
    keepUnsaved(Store::documents, lumora::KivErrorText::describe(error).toStdString() + kDraftKept);
}

void KivAppState::keepUnsavedEdit(DraftedDocument edit) {
    // Looked up before keepDraft, which would make the answer true every time. The same edit
    // refused again then stays quiet, while changed text announces itself anew.
    const bool known =
        std::find(m_unsavedDocuments.begin(), m_unsavedDocuments.end(), edit) != m_unsavedDocuments.end();
    keepDraft(std::move(edit));
    if (known) return;
    m_unsavedStores.insert_or_assign(Store::documents, std::string(kEditKept));
    emit unsavedChanged();
}

// Hands the kept rewrite over to the caller and forgets it here. Drafts without a document id
// never match, since an empty optional is unequal to any string.
std::optional<KivAppState::DraftedDocument> KivAppState::takeKeptRewrite(const std::string &documentID) {
    const auto kept = std::find_if(m_unsavedDocuments.begin(), m_unsavedDocuments.end(),
                                   [&](const auto &draft) { return draft.documentID == documentID; });
    if (kept == m_unsavedDocuments.end()) return std::nullopt;
    // Moved out before the erase, which invalidates the iterator. The store counts as saved only
    // once no other draft is left.
    auto draft = std::move(*kept);
    m_unsavedDocuments.erase(kept);
    if (m_unsavedDocuments.empty()) unsavedSaved(Store::documents);
    emit unsavedChanged();
    return draft;
}

bool KivAppState::saveKeptDocuments() {
    // The list is emptied first because saveDraftedDocument puts a refused draft back into
    // m_unsavedDocuments, which must not grow while it is being looped over.
    auto kept = std::move(m_unsavedDocuments);
    m_unsavedDocuments.clear();
    std::optional<std::string> saved;
    bool refused = false;
    for (auto &draft : kept) {
        // Once the store refuses, the rest stay kept without another try.
        if (refused) {
            m_unsavedDocuments.push_back(std::move(draft));
            continue;
        }
        // With A, B and C kept and B refused, A is saved, B is kept again by the call itself and C
        // by the branch above. The result is false, and A is still shown.
        if (const auto document = saveDraftedDocument(std::move(draft)))
            saved = document->id;
        else
            refused = true;
    }
    if (!refused) unsavedSaved(Store::documents);
    emit unsavedChanged();
    if (saved) showDocument(*saved);
    return !refused;
}

void KivAppState::deleteDocument(const std::string &id) {
    m_documents->remove(id);
    if (m_selectedDocumentID == id) setSelectedDocumentID(std::nullopt);
    setDocumentList(m_documents->list());
}

void KivAppState::showDocument(const std::string &id) {
    // The list is read again before the selection, so a document just created is in it when its id
    // is selected.
    setDocumentList(m_documents->list());
    setSelectedDocumentID(id);
    setTab(Tab::documents);
}

void KivAppState::finishDrafting(const std::string &itemID) {
    auto ids = m_draftingItemIDs;
    ids.erase(itemID);
    setDraftingItemIDs(std::move(ids));
}
