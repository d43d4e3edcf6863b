// Documents drafted for work items, over a fake store and composer and the fake relay (a real
// folder where a refused write is the point).
#include "tests/LumoraKivApp/state/WorkPassTestEnv.hpp"

#include "LumoraKivApp/state/KivCoreNeighbours.hpp"

#include "Brevane/intelligence/KivDocumentStore.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace {

using namespace lumora::test;
using brevane::KivDocument;
using Context = brevane::KivDocumentComposer::Context;
using Item = brevane::KivWorkQueue::Item;

const std::string kDocumentsHandle = "+15552040001";
const std::string kDecodable = "DRAFT";

// Creating and removing only touch a vector, so a save here cannot fail; the test of a refused
// write asks the fixture for Store::folder instead. Documents are listed in the order they were
// created.
class FakeStore final : public lumora::KivDocumentStoreService {
  public:
    std::vector<KivDocument> list() const override { return m_documents; }
    using KivDocumentStoreService::create;
    // The using-declaration above keeps the base's other create overloads callable on this type;
    // declaring this override would otherwise hide them by name.
    KivDocument create(const std::string &title, const std::string &body,
                       const std::optional<std::string> &personName,
                       const std::optional<std::string> &handleID,
                       const std::optional<std::string> &sourceItemID, bool editedByUser,
                       brevane::Date now) override {
        // The id comes from the number of documents already held: an empty store gives DOC-1, the
        // next create DOC-2. Both dates get the same now.
        KivDocument d{"DOC-" + std::to_string(m_documents.size() + 1),
                      title,
                      body,
                      now,
                      now,
                      personName,
                      handleID,
                      sourceItemID,
                      editedByUser};
        m_documents.push_back(d);
        return d;
    }
    void remove(const std::string &id) override {
        // An id that matches nothing leaves the list as it was.
        std::erase_if(m_documents, [&id](const KivDocument &d) { return d.id == id; });
    }

  private:
    std::vector<KivDocument> m_documents;
};

// Decodes only kDecodable; the system prompt names the context it was built from.
class FakeComposer final : public lumora::KivDocumentComposerService {
  public:
    // Keeps a copy of the context so a test can check what the state gathered, and puts the
    // person's name into the prompt so the request body can be matched to that context. The member
    // is mutable because the interface makes this call const.
    std::string systemPrompt(const Context &context, brevane::Date) const override {
        const std::lock_guard lock(m_mutex);
        m_contexts.push_back(context);
        return "compose for " + context.personName;
    }
    std::optional<brevane::KivDocumentComposer::Draft> decode(const std::string &answer) const override {
        if (answer != kDecodable) return std::nullopt;
        return brevane::KivDocumentComposer::Draft{"Intro: Sam", "Hi Sam"};
    }
    // Returns a copy made under the lock, so a test can go on reading it while another draft adds
    // a context.
    std::vector<Context> contexts() const {
        const std::lock_guard lock(m_mutex);
        return m_contexts;
    }

  private:
    mutable std::mutex m_mutex;
    mutable std::vector<Context> m_contexts;
};

// Builds a KivAppState with the document store and composer swapped. The state's clock reads
// env.now through a reference, so env must outlive the fixture.
struct DocumentsFixture {
    enum class Store { fake, folder };
    // Without services the state talks to env's own relay; tests of a stopped or missing relay
    // pass those of another PassEnv, which must be declared before the fixture.
    explicit DocumentsFixture(AppStateEnv &env, const std::vector<std::string> &flags = {},
                              lumora::KivPassServices *services = nullptr, Store store = Store::fake) {
        auto neighbours = env.standIns.neighbours();
        // The fake store ignores the folder it is offered. The real adapter is given it, so the
        // mode of that folder decides whether a save succeeds.
        if (store == Store::fake)
            neighbours.makeDocumentStore = [](const auto &) { return std::make_unique<FakeStore>(); };
        else
            neighbours.makeDocumentStore = [](const std::optional<std::filesystem::path> &folder) {
                return std::make_unique<lumora::KivDocumentStoreAdapter>(folder);
            };
        neighbours.documentComposer = &composer;
        // The flags follow a program name, as they would on a command line.
        std::vector<std::string> arguments{"lumora-kiv"};
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        // Created last, once every neighbour is set, because the neighbours are moved into the
        // state here.
        state = std::make_unique<KivAppState>(
            env.paths, lumora::KivLaunchFlags::parse(arguments), [&env] { return env.now; },
            services ? *services : env.pass.services, std::move(neighbours));
    }
    // Declared before state, so it is destroyed after it: the state's neighbours hold a plain
    // pointer to this composer.
    FakeComposer composer;
    std::unique_ptr<KivAppState> state;
};

// The id is fixed at req-1, which the tests look for among the drafting marks and as the
// document's sourceItemID. Only the handle varies, so that an item can point at a group.
Item workItem(brevane::Date now, std::string handle = kDocumentsHandle) {
    return Item("req-1", brevane::KivWorkQueue::Kind::request, std::move(handle), "Sam Lee", "Introduce Sam",
                "asked for an intro", brevane::RawMessage{now, false, "intro please", true}, 1, 2);
}

// Runs the event loop until no item is marked as drafting. The mark goes on success and on failure
// alike, so true means only that the draft ended; each test checks the outcome itself.
bool finishDrafting(KivAppState &state) {
    return processUntil([&state] { return state.draftingItemIDs().empty(); });
}

} // namespace

TEST(AppStateDocuments, ADecodedAnswerBecomesTheSelectedDocument) {
    AppStateEnv env;
    env.relay.script("/v1/chat", textReply(kDecodable));
    DocumentsFixture f(env);
    brevane::ContactThread conversation{kDocumentsHandle, std::nullopt, std::nullopt, {}};
    // Thirty messages are more than a draft takes, so both cuts show: the recent messages and the
    // examples of the user's own voice.
    for (int i = 0; i < 30; ++i) {
        const bool mine = i % 2 == 1;
        // Every third of mine is blank: 15 sent, 10 of them with words.
        const std::string text = mine && i % 3 == 0 ? " \n" : "message " + std::to_string(i);
        // The times run from 30 seconds to 1 second before now, oldest first.
        conversation.messages.push_back({env.now.adding(i - 30.0), mine, text, true});
    }
    f.state->setThreads({conversation});
    f.state->setNames({{kDocumentsHandle, "Sam Lee"}});
    f.state->setTab(KivAppState::Tab::desk);

    f.state->draftWithAgent(workItem(env.now));
    // Checked before the event loop runs: the mark has to be set by the call itself, since it is
    // what turns away a second tap.
    EXPECT_TRUE(f.state->draftingItemIDs().contains("req-1"));
    ASSERT_TRUE(finishDrafting(*f.state));

    const auto requests = chatRequests(env.relay, "document");
    ASSERT_EQ(requests.size(), 1u);
    const auto body = requests[0].json();
    EXPECT_EQ(body.at("model"), "anthropic");
    EXPECT_EQ(body.at("max_tokens"), 12288);
    EXPECT_EQ(body.at("system")[0].at("text"), "compose for Sam Lee");
    EXPECT_EQ(body.at("messages")[0].at("content")[0].at("text"),
              "Produce the deliverable for the open item now.");
    const auto contexts = f.composer.contexts();
    ASSERT_EQ(contexts.size(), 1u);
    // Skipping 6 of 30 leaves the last 24, message 6 to message 29, oldest first. The blank ones
    // stay in, unlike in the examples below.
    EXPECT_EQ(contexts[0].recentMessages, std::vector<brevane::RawMessage>(conversation.messages.begin() + 6,
                                                                           conversation.messages.end()));
    std::vector<std::string> voice;
    for (const auto &m : conversation.messages)
        if (m.isFromMe && m.text != " \n") voice.push_back(m.text);
    // The ten texts with words are those numbered 1, 5, 7, 11, 13, 17, 19, 23, 25 and 29, so the
    // last eight start at 7. Blanks must be dropped before the cut; cutting first would take 15 to
    // 29 and leave fewer than eight usable texts.
    EXPECT_EQ(contexts[0].sentExamples, std::vector<std::string>(voice.end() - 8, voice.end()));
    EXPECT_EQ(contexts[0].itemKind, "request");

    ASSERT_EQ(f.state->documentList().size(), 1u);
    const auto &document = f.state->documentList()[0];
    EXPECT_EQ(document.title, "Intro: Sam");
    EXPECT_EQ(document.sourceItemID, "req-1");
    EXPECT_EQ(document.personName, "Sam Lee");
    EXPECT_EQ(f.state->selectedDocumentID(), document.id);
    EXPECT_EQ(f.state->tab(), KivAppState::Tab::documents);
    EXPECT_EQ(orderedEvents(env), std::vector<std::string>{"kiv_action_created:document"});
}

TEST(AppStateDocuments, FailuresEndInTheirTextAndClearTheMark) {
    struct Case {
        const char *name;
        FakeReply reply;
        bool hasConversation;
        std::string error;
    };
    // The last case scripts an answer that would decode, so its error can only come from the
    // missing conversation.
    const Case cases[] = {
        {"an answer the composer cannot read", textReply("not a draft"), true,
         "The agent couldn't produce that draft. Try again."},
        {"relay at capacity", FakeReply::withStatus(429, R"({"error":"busy"})"), true,
         "Relationship intelligence is temporarily at capacity."},
        {"no conversation", textReply(kDecodable), false, "That conversation is no longer available."},
    };
    // Each case gets its own environment, so no error or document of an earlier case can satisfy a
    // later one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateEnv env;
        env.relay.script("/v1/chat", c.reply);
        DocumentsFixture f(env);
        if (c.hasConversation) f.state->setThreads({thread(kDocumentsHandle, env.now, 2, 2)});
        f.state->draftWithAgent(workItem(env.now));
        ASSERT_TRUE(finishDrafting(*f.state));
        EXPECT_EQ(f.state->documentError(), c.error);
        EXPECT_TRUE(f.state->documentList().empty());
    }
}

// With the relay stopped the draft says what Today and Ask say: the relay's address and where it
// is set; and every page learns it.
TEST(AppStateDocuments, AStoppedRelayIsNamedAsEveryPageNamesIt) {
    AppStateEnv env;
    // The temporary relay takes a port and is destroyed at the end of this statement. That leaves
    // a well-formed address at which nothing should be listening.
    const std::string address = "127.0.0.1:" + std::to_string(FakeRelay().port()); // gone again
    PassEnv stopped("http://" + address);
    DocumentsFixture f(env, {}, &stopped.services);
    f.state->setThreads({thread(kDocumentsHandle, env.now, 2, 2)});
    f.state->draftWithAgent(workItem(env.now));
    ASSERT_TRUE(finishDrafting(*f.state));
    EXPECT_EQ(f.state->relayProblem(), lumora::KivRelaySetup::Problem::unreachable);
    EXPECT_EQ(f.state->documentError(), f.state->relayProblemText().toStdString());
    // U+2068 and U+2069 are Unicode's first-strong isolate and its closing mark. They keep the
    // address in one piece when the text around it runs right to left.
    EXPECT_NE(f.state->documentError()->find("\u2068" + address + "\u2069"), std::string::npos)
        << *f.state->documentError();
}

// The model's draft arrives while the documents folder refuses writes: the callback must not
// throw (it used to end the app), the user reads why, and the draft waits for the next save.
TEST(AppStateDocuments, ARefusedFolderKeepsTheDraftUntilASaveGoesThrough) {
    // As root the folder's mode would not stop the write: the drafting runs as "nobody".
    const int code = asNobodyWhenRoot([] {
        // Each step that goes wrong returns its own number, 10 to 20, instead of using EXPECT:
        // this may run in a separate process, whose gtest failures would not reach the test. The
        // number tells which step failed.
        AppStateEnv env;
        env.relay.script("/v1/chat", textReply(kDecodable));
        DocumentsFixture f(env, {}, nullptr, DocumentsFixture::Store::folder);
        KivAppState &state = *f.state;
        const auto folder = brevane::KivDocumentStore::defaultDirectory(env.support());
        // Mode 0500 lets the owner list and enter the folder but not create files in it. This
        // comes after the state is built because chmod needs the folder to exist.
        if (::chmod(folder.c_str(), 0500) != 0) return 10;
        state.setThreads({thread(kDocumentsHandle, env.now, 2, 2)});
        state.draftWithAgent(workItem(env.now));
        if (!finishDrafting(state)) return 11;
        // No names were set, so the person is whatever displayName gives for the handle, not the
        // "Sam Lee" the work item carries.
        const KivAppState::DraftedDocument draft{
            "Intro: Sam", "Hi Sam", state.displayName(kDocumentsHandle), kDocumentsHandle, "req-1",
            std::nullopt, false};
        if (state.documentError() != "Ostrel couldn't save the document. Check that its documents folder is "
                                     "writable. The draft is kept until you save it again.")
            return 12;
        if (state.unsavedDocuments() != std::vector{draft}) return 13;
        if (!state.documentList().empty() || !std::filesystem::is_empty(folder)) return 14;
        // Still refused: still kept, still said.
        state.setDocumentError(std::nullopt);
        // The error was cleared just before, so the one checked next must come from this second
        // refused save.
        state.saveUnsavedChanges();
        if (state.unsavedDocumentCount() != 1 || !state.documentError()) return 15;

        if (::chmod(folder.c_str(), 0700) != 0) return 16;
        // The same call as before, now with a writable folder: it must empty the list of unsaved
        // drafts, clear the error, and select and show the document as an undisturbed draft would.
        state.saveUnsavedChanges();
        if (state.unsavedDocumentCount() != 0 || state.documentError()) return 17;
        const auto listed = state.documentList();
        if (listed.size() != 1 || listed[0].body != "Hi Sam" || listed[0].sourceItemID != "req-1") return 18;
        if (state.selectedDocumentID() != listed[0].id || state.tab() != KivAppState::Tab::documents)
            return 19;
        // A second store opened on the folder reads what was written there, so this does not rest
        // on the list the state holds in memory.
        const auto onDisk = brevane::KivDocumentStore(folder).document(listed[0].id);
        return onDisk && onDisk->title == "Intro: Sam" ? 0 : 20;
    });
    // -1: the drafting process died (it used to abort from the callback).
    EXPECT_EQ(code, 0);
}

TEST(AppStateDocuments, WithoutARelayNothingIsAsked) {
    AppStateEnv env;
    PassEnv unconfigured(nullptr);
    DocumentsFixture f(env, {}, &unconfigured.services);
    f.state->setThreads({thread(kDocumentsHandle, env.now, 2, 2)});
    f.state->draftWithAgent(workItem(env.now));
    // Checked without running the event loop: with no relay configured the refusal has to come
    // from within draftWithAgent, and no drafting mark may be left behind.
    EXPECT_EQ(f.state->documentError(), "Relationship intelligence isn't configured.");
    EXPECT_TRUE(f.state->draftingItemIDs().empty());
}

TEST(AppStateDocuments, AGroupConversationIsFoundAmongTheGroups) {
    AppStateEnv env;
    env.relay.script("/v1/chat", textReply(kDecodable));
    DocumentsFixture f(env);
    // The conversation is put only among the groups and setThreads is not called, so a lookup
    // confined to the direct threads would end in "no longer available".
    AppStateAccess::setGroupThreadList(*f.state, {thread("chat-group-1", env.now, 2, 2)});
    f.state->draftWithAgent(workItem(env.now, "chat-group-1"));
    ASSERT_TRUE(finishDrafting(*f.state));
    EXPECT_FALSE(f.state->documentError());
    ASSERT_EQ(f.composer.contexts().size(), 1u);
    // The name comes from the state's displayName for the group, not from the work item.
    EXPECT_EQ(f.composer.contexts()[0].personName, f.state->displayName("chat-group-1"));
    EXPECT_EQ(f.state->documentList().size(), 1u);
}

TEST(AppStateDocuments, ASecondTapWhileDraftingChangesNothing) {
    AppStateEnv env;
    // The 300 ms delay keeps the first draft out while the second tap arrives.
    env.relay.script("/v1/chat", textReply(kDecodable, std::chrono::milliseconds(300)));
    DocumentsFixture f(env);
    f.state->setThreads({thread(kDocumentsHandle, env.now, 2, 2)});
    f.state->draftWithAgent(workItem(env.now));
    // Set after the first tap, so a second tap that got past the guard and cleared or replaced the
    // error would be noticed.
    f.state->setDocumentError("shown earlier");
    f.state->draftWithAgent(workItem(env.now));
    EXPECT_EQ(f.state->documentError(), "shown earlier");
    ASSERT_TRUE(finishDrafting(*f.state));
    EXPECT_EQ(chatRequests(env.relay, "document").size(), 1u);
    EXPECT_EQ(f.state->documentList().size(), 1u);
}

TEST(AppStateDocuments, DemoModeStoresTheSampleAtOnce) {
    AppStateEnv env;
    DocumentsFixture f(env, {"--demo"});
    // The memory-only store starts with the sample, for the first sample contact.
    ASSERT_EQ(f.state->documentList().size(), 1u);
    const std::string sample = f.state->documentList()[0].id;
    // rfind with position 0 can match only at the start, so a result of 0 means the title has this
    // prefix.
    EXPECT_EQ(f.state->documentList()[0].title.rfind("Intro: ", 0), 0u);
    EXPECT_FALSE(f.state->selectedDocumentID());
    // In demo mode the document is there when this call returns, so nothing below waits on the
    // event loop.
    f.state->draftWithAgent(workItem(env.now));
    ASSERT_EQ(f.state->documentList().size(), 2u);
    const auto &list = f.state->documentList();
    // Finds the new document as the one whose id is not the sample's, so the test does not depend
    // on the order of the list.
    const auto drafted =
        std::find_if(list.begin(), list.end(), [&](const auto &d) { return d.id != sample; });
    ASSERT_NE(drafted, list.end());
    EXPECT_EQ(drafted->title.rfind("Intro: ", 0), 0u);
    EXPECT_EQ(drafted->personName, "Sam Lee");
    EXPECT_EQ(f.state->selectedDocumentID(), drafted->id);
    EXPECT_EQ(f.state->tab(), KivAppState::Tab::documents);
    EXPECT_TRUE(f.state->draftingItemIDs().empty());
    EXPECT_TRUE(requestsTo(env.relay, "/v1/chat").empty());
}

TEST(AppStateDocuments, DeletingTheSelectedDocumentClearsTheSelection) {
    AppStateEnv env;
    DocumentsFixture f(env, {"--demo"});
    ASSERT_EQ(f.state->documentList().size(), 1u); // the sample the demo starts with
    const std::string other = f.state->documentList()[0].id;
    f.state->draftWithAgent(workItem(env.now));
    ASSERT_EQ(f.state->documentList().size(), 2u);
    // A copy, because the state's own value changes with the deletions below.
    const std::string selected = *f.state->selectedDocumentID();
    // Removing a document that is not selected must leave the selection alone; only removing the
    // selected one clears it.
    f.state->deleteDocument(other);
    EXPECT_EQ(f.state->selectedDocumentID(), selected);
    f.state->deleteDocument(selected);
    EXPECT_FALSE(f.state->selectedDocumentID());
    EXPECT_TRUE(f.state->documentList().empty());
}
