#pragma once
// A non-demo application state over a temporary support folder holding a small workspace for the
// agent's tools (threads, names, relationship types, saved lists, open work and memory notes),
// and on request the "corpus.sqlite" of that folder built from tests/fixtures/threads.
//
// The workspace comes from a factory so another sample (the application's own) can take the
// hand-made one's place without touching the tests that use it.
#include "tests/LumoraKivApp/state/AppStateAccess.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"
#include "tests/support/TestSupport.hpp"

#include "LumoraKivApp/shell/KivSampleData.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"
#include "LumoraKivApp/state/KivCoreNeighbours.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/intelligence/KivAgentMemory.hpp"
#include "Brevane/sources/IMessageSource.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumora::test {

// Everything an analysis run and the user's decisions would have put into the state.
struct AgentSample {
    std::vector<brevane::ContactThread> threads;
    std::map<std::string, std::string> names;
    std::vector<brevane::KivWorkQueue::Item> items;
    KivDispositionStore::State decisions;     // types, lists, reminders and the rest of the user's choices
    std::map<std::string, std::string> notes; // handle -> memory note
};

// A sent-or-received message at a fixed time.
inline brevane::RawMessage at(brevane::Date date, bool fromMe, std::string text) {
    return brevane::RawMessage{date, fromMe, std::move(text), true};
}

// Four people: Ann Lee (a client, with open work and a note), Bob Stone (a client), Renée Held
// (no type) and Dan Unavailable (a friend); a live list and a fixed list of three handles.
inline AgentSample handMadeAgentSample(brevane::Date now) {
    const auto daysAgo = [now](double days) { return now.adding(-days * brevane::kSecondsPerDay); };
    AgentSample s;
    s.threads = {
        {"+15551230001",
         std::nullopt,
         std::nullopt,
         {at(daysAgo(40), false, "Can you send the contract draft?"), at(daysAgo(39), true, "Sure, Friday."),
          at(daysAgo(2), false, "Any news on the contract?\nThe board meets Monday.")}},
        {"bob@example.com",
         std::nullopt,
         std::nullopt,
         {at(daysAgo(10), false, "Lunch next week?"), at(daysAgo(9), true, "Yes, Tuesday works.")}},
        {"+15551230003",
         std::nullopt,
         std::nullopt,
         {at(daysAgo(20), false, "Thanks for the intro to Acme")}},
        {"+15551230004",
         std::nullopt,
         std::nullopt,
         {at(daysAgo(60), true, "Climbing on Saturday?"), at(daysAgo(59), false, "Count me in")}},
    };
    s.names = {{"+15551230001", "Ann Lee"},
               {"bob@example.com", "Bob Stone"},
               {"+15551230003", "Renée Held"},
               {"+15551230004", "Dan Unavailable"}};
    auto &groups = s.decisions.relationshipGroups;
    groups = {{"6F1B1A52-0000-4000-8000-000000000001", "Talent & Clients", "briefcase",
               KivGroupAccent::forest, std::nullopt, daysAgo(100)},
              {"6F1B1A52-0000-4000-8000-000000000002", "Friends", "person", KivGroupAccent::forest,
               std::nullopt, daysAgo(90)}};
    s.decisions.primaryGroupByHandle = {
        {"+15551230001", groups[0].id}, {"bob@example.com", groups[0].id}, {"+15551230004", groups[1].id}};
    s.decisions.savedSmartLists = {
        {"6F1B1A52-0000-4000-8000-000000000003", "Needs reply", "people who wait for me", std::nullopt,
         daysAgo(30), KivNamedBy::user},
        {"6F1B1A52-0000-4000-8000-000000000004", "Clients", "clients",
         std::vector<std::string>{"+15551230001", "bob@example.com", "+15559990000"}, daysAgo(20),
         KivNamedBy::user}};
    s.items = {brevane::KivWorkQueue::Item("item-ann", brevane::KivWorkQueue::Kind::reply, "+15551230001",
                                           std::nullopt, "Answer about the contract", "reason",
                                           s.threads[0].messages.back(), 1, 1)};
    s.notes = {{"+15551230001", "Prefers calls before 10."}};
    return s;
}

// The application's own sample workspace (demo mode's), put into a non-demo state: eight people,
// their work, five relationship types, two saved lists and three reminders.
inline AgentSample applicationSample(brevane::Date now) {
    auto analysis = KivSampleData::make(now);
    AgentSample s;
    s.threads = std::move(analysis.threads);
    s.names = std::move(analysis.names);
    s.items = std::move(analysis.workItems);
    s.decisions = KivSampleData::dispositions(now);
    return s;
}

// One tool use with its input as JSON text.
inline brevane::Agent::ToolUse toolUse(std::string name, std::string inputJSON) {
    return {"use-1", std::move(name), std::move(inputJSON)};
}

class AgentWorkspace {
  public:
    using Factory = std::function<AgentSample(brevane::Date now)>;

    // Where the state keeps its memory notes: fixed for the test, or the core memory over
    // "agent-memory" in the support folder (the application's), seeded with the sample's notes.
    enum class Memory { fixed, core };

    explicit AgentWorkspace(const Factory &factory = handMadeAgentSample, Memory notes = Memory::fixed) {
        m_sample = factory(env.now);
        m_memoryKind = notes;
        m_state = makeState(m_sample.notes, notes);
        apply(m_sample);
    }
    // Ends the state and launches a new one over the same folders (nothing of the sample is put
    // into it: it holds what the files hold).
    KivAppState &relaunch() {
        m_state.reset();
        m_state = makeState({}, m_memoryKind);
        return *m_state;
    }

    KivAppState &state() { return *m_state; }
    brevane::Date now() const { return env.now; }
    const AgentSample &sample() const { return m_sample; }
    // The state's own core memory (Memory::core only).
    brevane::KivAgentMemory &stateMemory() {
        return dynamic_cast<KivAgentMemoryAdapter &>(m_state->agentMemory()).memory();
    }

    // Replaces the user's decisions in memory.
    template <class Change> void changeDecisions(Change change) {
        auto decisions = m_state->dispositions();
        change(decisions);
        m_state->setDispositions(std::move(decisions));
    }

    // "kind: detail" of every agent-log line so far.
    std::vector<std::string> logLines() {
        std::vector<std::string> out;
        for (const auto &line : env.pass.logLines())
            out.push_back(line.at("kind").get<std::string>() + ": " + line.at("detail").get<std::string>());
        return out;
    }

    // Puts the sample's threads, names, types, lists and work into the state.
    void apply(const AgentSample &sample) {
        m_state->setDispositions(sample.decisions);
        m_state->setNames(sample.names);
        m_state->setThreads(sample.threads);
        m_state->setAllWorkItems(sample.items);
    }

    // The support folder's corpus: where query_corpus reads.
    std::filesystem::path corpusPath() const { return brevane::MessageCorpus::defaultArchiveURL(env.paths); }

    // Builds the corpus from the threads fixture, plus one message from Bob with a link, sent at
    // 2024-03-01T09:30:00Z.
    std::filesystem::path buildCorpus() {
        const auto chat = env.dir / "chat.db";
        runSqlScript(chat, readText(fixturePath("sources/messages_schema.sql")));
        runSqlScript(chat, readText(fixturePath("threads/chat.sql")));
        runSqlScript(chat,
                     "INSERT INTO message (ROWID, guid, handle_id, item_type, associated_message_type, "
                     "associated_message_guid, text, date, is_from_me, is_read, date_retracted) VALUES "
                     "(23, 'G-B3', 2, 0, 0, NULL, 'menu at https://example.com/menu', 730978200, 0, 1, 0);"
                     "INSERT INTO chat_message_join (chat_id, message_id) VALUES (2, 23);");
        brevane::IMessageSource source(chat.string(), 0, env.now, env.dir / "copies");
        brevane::MessageCorpus corpus(corpusPath().string());
        corpus.sync(source);
        corpus.resolvePersons({}, {});
        return corpusPath();
    }

    AppStateEnv env;

    // The engine's memory for remember: the core memory over "agent-memory" in the support folder.
    brevane::KivAgentMemory memory{env.support() / "agent-memory"};

  private:
    // The sample's notes as the state's memory, and the core document store, so saved documents
    // are real files under "agent-workspace".
    std::unique_ptr<KivAppState> makeState(std::map<std::string, std::string> notes, Memory kind) {
        KivNeighbours neighbours = env.standIns.neighbours();
        neighbours.makeAgentMemory = [notes = std::move(notes),
                                      kind](const std::optional<std::filesystem::path> &folder)
            -> std::unique_ptr<KivAgentMemoryService> {
            if (kind == Memory::fixed) return std::make_unique<FixedNotes>(notes);
            auto core = std::make_unique<KivAgentMemoryAdapter>(folder);
            for (const auto &[handle, note] : notes)
                core->memory().set(note, handle);
            return core;
        };
        neighbours.makeDocumentStore = [](const std::optional<std::filesystem::path> &folder) {
            return std::make_unique<lumora::KivDocumentStoreAdapter>(folder);
        };
        return std::make_unique<KivAppState>(
            env.paths, KivLaunchFlags::parse({"lumora-kiv"}), [this] { return env.now; }, env.pass.services,
            std::move(neighbours));
    }

    AgentSample m_sample;
    Memory m_memoryKind = Memory::fixed;
    std::unique_ptr<KivAppState> m_state;
};

} // namespace lumora::test
