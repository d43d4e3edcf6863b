// Merges and the WhatsApp switch over a real corpus file in a temporary support folder, the switch
// also against a long read of a large WhatsApp history.
#include "tests/LumoraKivApp/state/AnalysisTestEnv.hpp"

#include "Brevane/corpus/CorpusPersons.hpp"
#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/sources/WhatsAppSource.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace lumora;
using namespace lumora::test;
using Proposal = brevane::PersonResolver::MergeProposal;
using Status = KivAppState::WhatsAppIntegrationStatus;

const brevane::ArchiveAlias kAnn{brevane::AliasKey::Kind::email, "ann@example.com", "ann@example.com",
                                 "imessage"};
const brevane::ArchiveAlias kBob{brevane::AliasKey::Kind::email, "bob@example.com", "bob@example.com",
                                 "imessage"};

std::filesystem::path corpusFile(const AppStateEnv &env) {
    return brevane::MessageCorpus::defaultArchiveURL(env.paths);
}

// Ann and Bob as two persons; returns their ids.
std::pair<std::string, std::string> twoPersons(const AppStateEnv &env) {
    brevane::files::ensureDirectory(corpusFile(env).parent_path());
    brevane::MessageCorpus corpus(corpusFile(env).string());
    brevane::CorpusPersons persons(corpus.store());
    const auto ann = persons.createPerson("ann@example.com", "Ann", "contacts", {kAnn}, brevane::Date{10});
    const auto bob = persons.createPerson("bob@example.com", "Bob", "contacts", {kBob}, brevane::Date{20});
    return {ann, bob};
}

bool contains(const std::vector<std::string> &events, const std::string &event) {
    return std::find(events.begin(), events.end(), event) != events.end();
}

// Some connection holds the corpus for writing (asked without waiting).
bool corpusHeld(brevane::SQLiteDB &probe) {
    try {
        probe.execute("BEGIN IMMEDIATE");
    } catch (const brevane::SQLiteError &) {
        return true;
    }
    probe.execute("ROLLBACK");
    return false;
}

// A reader's private copy of `database` is complete under the temporary base.
bool copied(const brevane::PlatformPaths &paths, const std::filesystem::path &database) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(database, ec);
    for (const auto &folder : std::filesystem::directory_iterator(paths.tempBase, ec))
        if (std::filesystem::file_size(folder.path() / "chat.db", ec) == size && !ec) return true;
    return false;
}

std::int64_t whatsappMessages(const AppStateEnv &env) {
    brevane::MessageCorpus corpus(corpusFile(env).string(), brevane::CorpusStore::OpenMode::existing);
    return corpus.store()
        .db()
        .query("SELECT COUNT(*) AS n FROM message WHERE source = 'whatsapp'")
        .front()
        .integer("n")
        .value_or(-1);
}

} // namespace

TEST(AppStateIntegrations, AcceptedMergeMovesTheDecisionsOntoTheKeptPerson) {
    AppStateEnv env;
    const auto [ann, bob] = twoPersons(env);
    KivDispositionStore::State decisions;
    decisions.mutedHandles = {"bob@example.com"};
    const std::string group = "5A0C3E52-8C3B-4D59-9A8E-6A0B3C2D1E0F";
    decisions.primaryGroupByHandle = {{"bob@example.com", group}};
    decisions.reminders = {{"0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0",
                            "bob@example.com",
                            "Call",
                            brevane::Date{900},
                            brevane::Date{800},
                            {}}};
    env.writeDecisions(KivDispositionStore::encode(decisions));
    auto state = env.make();
    const Proposal proposal{"P1", bob, ann, "Bob is Ann"};
    state->setMergeProposals({proposal, Proposal{"P2", "x", "y", "other"}});
    QSignalSpy analyzing(state.get(), &KivAppState::isAnalyzingWorkChanged);

    state->acceptMergeProposal(proposal);
    ASSERT_EQ(state->mergeProposals().size(), 1u); // gone at once
    EXPECT_EQ(state->mergeProposals()[0].id, "P2");
    ASSERT_TRUE(processUntil([&] { return !state->isSwitchingCorpus(); }));

    EXPECT_FALSE(analyzing.isEmpty());
    EXPECT_TRUE(contains(env.events(), "kiv_identity:merge_accepted"));
    const auto saved = KivDispositionStore::decode(readText(env.decisionsFile()));
    EXPECT_EQ(saved.mutedHandles, std::set<std::string>{"ann@example.com"});
    EXPECT_EQ(saved.primaryGroupByHandle, (std::map<std::string, std::string>{{"ann@example.com", group}}));
    ASSERT_EQ(saved.reminders.size(), 1u);
    EXPECT_EQ(saved.reminders[0].handleID, "ann@example.com");
    EXPECT_FALSE(saved.dismissedMergeProposalIDs.contains("P1"));

    brevane::MessageCorpus corpus(corpusFile(env).string());
    brevane::CorpusPersons persons(corpus.store());
    EXPECT_EQ(persons.person(bob), std::nullopt);
    const auto kept = persons.person(ann);
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(kept->userConfirmed);
}

TEST(AppStateIntegrations, FailedMergeStillDropsTheProposalAndRefreshes) {
    AppStateEnv env; // no corpus file at all
    auto state = env.make();
    const Proposal proposal{"P1", "A", "B", "label"};
    state->setMergeProposals({proposal});
    QSignalSpy analyzing(state.get(), &KivAppState::isAnalyzingWorkChanged);

    state->acceptMergeProposal(proposal);
    EXPECT_TRUE(state->mergeProposals().empty());
    ASSERT_TRUE(processUntil([&] { return !state->isSwitchingCorpus(); }));
    EXPECT_FALSE(analyzing.isEmpty());
    EXPECT_FALSE(contains(env.events(), "kiv_identity:merge_accepted"));
}

TEST(AppStateIntegrations, DismissedProposalIsSavedAndSurvivesARestart) {
    AppStateEnv env;
    const Proposal proposal{"P1", "A", "B", "label"};
    {
        auto state = env.make();
        state->setMergeProposals({proposal});
        state->dismissMergeProposal(proposal);
        EXPECT_TRUE(state->mergeProposals().empty());
        EXPECT_TRUE(contains(env.events(), "kiv_identity:merge_dismissed"));
    }
    auto restarted = env.make();
    EXPECT_TRUE(restarted->dispositions().dismissedMergeProposalIDs.contains("P1"));
}

TEST(AppStateIntegrations, WhatsAppSwitch) {
    struct Case {
        const char *name;
        bool makeCorpus;
        bool demo;
        bool enable;
        Status shownAtOnce;
        Status settled;
        std::optional<bool> sourceInCorpus; // none: not checked
        const char *event;                  // "" for none
        bool kept = false;                  // the write was refused: kept and said
    };
    const Case cases[] = {
        {"connect", true, false, true, Status::on, Status::on, true, "kiv_whatsapp:connected"},
        {"disconnect", true, false, false, Status::off, Status::off, false, "kiv_whatsapp:disconnected"},
        {"no corpus to write to", false, false, true, Status::on, Status::on, std::nullopt, "", true},
        {"demo", true, true, true, Status::off, Status::off, std::nullopt, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateEnv env;
        AppStateEnv::write(brevane::WhatsAppSource::defaultContainerURL(env.paths) / "ChatStorage.sqlite",
                           "x");
        if (c.makeCorpus) {
            brevane::files::ensureDirectory(corpusFile(env).parent_path());
            brevane::MessageCorpus corpus(corpusFile(env).string());
            corpus.setSource(brevane::SourceID::whatsapp, !c.enable);
        }
        auto state = env.make(c.demo ? std::vector<std::string>{"--demo"} : std::vector<std::string>{});
        ASSERT_TRUE(processUntil([&] { return !state->isReadingWhatsAppStatus(); }));
        AppStateAccess::setWhatsAppOnlyHandles(*state, {"wa"});
        QSignalSpy analyzing(state.get(), &KivAppState::isAnalyzingWorkChanged);

        state->setWhatsAppEnabled(c.enable);
        EXPECT_EQ(state->whatsappStatus(), c.shownAtOnce);
        if (!c.enable) {
            EXPECT_TRUE(state->whatsappOnlyHandles().empty());
        }
        ASSERT_TRUE(
            processUntil([&] { return !state->isSwitchingCorpus() && !state->isReadingWhatsAppStatus(); }));
        EXPECT_EQ(state->whatsappStatus(), c.settled);
        EXPECT_EQ(state->holdsUnsaved(KivAppState::Store::sourceSwitch), c.kept);
        EXPECT_EQ(state->documentError().value_or("").find("WhatsApp") != std::string::npos, c.kept)
            << state->documentError().value_or("");
        if (c.sourceInCorpus) {
            brevane::MessageCorpus corpus(corpusFile(env).string());
            EXPECT_EQ(corpus.enabledSources().contains(brevane::SourceID::whatsapp), *c.sourceInCorpus);
        }
        const auto events = env.events();
        if (*c.event) {
            EXPECT_TRUE(contains(events, c.event));
            EXPECT_FALSE(analyzing.isEmpty());
        } else {
            EXPECT_FALSE(contains(events, "kiv_whatsapp:connected"));
        }
    }
}

// A switch the corpus refuses (no journal can be made beside it) stays as clicked and is kept like a
// refused setting: said, named among what Quit would lose, written by Save again once the folder
// takes it, or kept by a session's end in the recovery file the next launch restores.
TEST(AppStateIntegrations, ASwitchTheCorpusRefusesIsKeptSaidAndWrittenLater) {
    for (const bool throughRecovery : {false, true}) {
        SCOPED_TRACE(throughRecovery ? "a session's end, then the next launch" : "Save again");
        const int code = asNobodyWhenRoot([throughRecovery]() -> int {
            AppStateEnv env;
            AppStateEnv::write(brevane::WhatsAppSource::defaultContainerURL(env.paths) / "ChatStorage.sqlite",
                               "x");
            brevane::files::ensureDirectory(corpusFile(env).parent_path());
            brevane::MessageCorpus(corpusFile(env).string()).setSource(brevane::SourceID::whatsapp, false);
            const auto enabledInCorpus = [&] {
                brevane::MessageCorpus corpus(corpusFile(env).string(),
                                              brevane::CorpusStore::OpenMode::existing);
                return corpus.enabledSources().contains(brevane::SourceID::whatsapp);
            };
            auto state = env.make();
            const auto settled = [&] {
                return processUntil(
                    [&] { return !state->isSwitchingCorpus() && !state->isReadingWhatsAppStatus(); });
            };
            if (!settled()) return 10;
            // Folders where the journal goes: no write reaches the corpus, whoever runs it.
            const auto refuse = [&](bool refused) {
                for (const char *journal : {"-journal", "-wal", "-shm"}) {
                    const auto in = corpusFile(env).string() + journal;
                    if (refused)
                        std::filesystem::create_directory(in);
                    else
                        std::filesystem::remove(in);
                }
            };
            refuse(true);
            state->setWhatsAppEnabled(true);
            if (!settled() || state->whatsappStatus() != Status::on) return 11;
            if (!state->holdsUnsaved(KivAppState::Store::sourceSwitch) || !state->hasUnsavedChanges())
                return 12;
            if (state->documentError().value_or("").find("WhatsApp") == std::string::npos) return 13;
            const auto lost = lumora::joinedInWords(state->keptChanges().describe());
            if (lost.find("your WhatsApp setting") == std::string::npos) return 14;
            // Still refused: Save again keeps it and says so again.
            state->saveUnsavedChanges();
            if (!state->holdsUnsaved(KivAppState::Store::sourceSwitch) ||
                state->whatsappStatus() != Status::on)
                return 15;
            if (throughRecovery) {
                const auto file = state->keepForNextLaunch();
                if (!file) return 16;
                state.reset();
                refuse(false);
                state = env.make();
                if (!settled() || state->whatsappStatus() != Status::off) return 17;
                if (!state->recoveryOffer().contains(QStringLiteral("your WhatsApp setting"))) return 18;
                state->restoreRecovered();
                if (std::filesystem::exists(*file)) return 19;
            } else {
                refuse(false);
                state->saveUnsavedChanges();
            }
            if (state->hasUnsavedChanges() || state->whatsappStatus() != Status::on) return 20;
            return enabledInCorpus() ? 0 : 21;
        });
        if (code == -1 && runningAsRoot()) GTEST_SKIP() << "could not drop to an unprivileged user";
        EXPECT_EQ(code, 0);
    }
}

// The switch as the corpus holds it.
bool enabledInCorpus(const AppStateEnv &env) {
    brevane::MessageCorpus corpus(corpusFile(env).string(), brevane::CorpusStore::OpenMode::existing);
    return corpus.enabledSources().contains(brevane::SourceID::whatsapp);
}

// WhatsApp installed, its switch in the corpus as given.
void withWhatsApp(const AppStateEnv &env, bool on) {
    AppStateEnv::write(brevane::WhatsAppSource::defaultContainerURL(env.paths) / "ChatStorage.sqlite", "x");
    brevane::files::ensureDirectory(corpusFile(env).parent_path());
    brevane::MessageCorpus(corpusFile(env).string()).setSource(brevane::SourceID::whatsapp, on);
}

// A click and at once a session's end, its write still under way: refused (no journal can be made
// beside the corpus) or waiting behind another program's hold. The click counts as unwritten, is
// written once more without waiting past the busy time-out, and is kept in the recovery file; the
// state ends without waiting for the other program; the next launch restores the click.
TEST(AppStateIntegrations, ASessionsEndRightAfterAClickKeepsTheClick) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "another program holds the corpus" : "the corpus refuses the write");
        AppStateEnv env;
        withWhatsApp(env, false);
        auto state = env.make();
        const auto settled = [&] {
            return processUntil(
                [&] { return !state->isSwitchingCorpus() && !state->isReadingWhatsAppStatus(); });
        };
        ASSERT_TRUE(settled());
        const auto journals = {"-journal", "-wal", "-shm"};
        auto other = std::make_unique<brevane::SQLiteDB>(corpusFile(env).string(), false);
        if (held)
            other->execute("BEGIN IMMEDIATE");
        else
            for (const char *journal : journals)
                std::filesystem::create_directory(corpusFile(env).string() + journal);

        state->setWhatsAppEnabled(true);
        EXPECT_TRUE(state->hasUnwrittenChanges());
        const auto file = state->keepForNextLaunch();
        ASSERT_TRUE(file.has_value()) << "the click is gone without a word";
        EXPECT_TRUE(state->holdsUnsaved(KivAppState::Store::sourceSwitch));
        state.reset();

        other.reset();
        for (const char *journal : journals)
            std::filesystem::remove(corpusFile(env).string() + journal);
        EXPECT_FALSE(enabledInCorpus(env));
        state = env.make();
        ASSERT_TRUE(settled());
        state->restoreRecovered();
        ASSERT_TRUE(settled());
        EXPECT_TRUE(enabledInCorpus(env));
        EXPECT_EQ(state->whatsappStatus(), Status::on);
        EXPECT_FALSE(std::filesystem::exists(*file));
    }
}

// A kept "off" restored before the launch has read the switch, or once it has: it goes onto what
// the corpus holds, and the file goes only once it is written.
TEST(AppStateIntegrations, AKeptSwitchIsRestoredOntoWhatTheCorpusHolds) {
    for (const bool readFirst : {true, false}) {
        SCOPED_TRACE(readFirst ? "restored once the switch is read" : "restored at once");
        AppStateEnv env;
        withWhatsApp(env, true);
        KivKeptChanges changes;
        changes.whatsApp = KivKeptStore{"false", std::string("true")};
        const auto file = KivKeptChanges::writeRecovery(changes, env.paths);
        ASSERT_TRUE(file.has_value());
        auto state = env.make();
        if (readFirst) {
            ASSERT_TRUE(processUntil([&] { return !state->isReadingWhatsAppStatus(); }));
        }
        ASSERT_FALSE(state->recoveryOffer().isEmpty());
        state->restoreRecovered();
        ASSERT_TRUE(
            processUntil([&] { return !state->isReadingWhatsAppStatus() && !state->isSwitchingCorpus(); }));
        EXPECT_FALSE(enabledInCorpus(env));
        EXPECT_EQ(state->whatsappStatus(), Status::off);
        EXPECT_FALSE(std::filesystem::exists(*file));
    }
}

// On, off, on and the application ends at once: the last click's write lands before the state is
// gone, the superseded ones write nothing.
TEST(AppStateIntegrations, TheLastSwitchClickIsWrittenBeforeQuit) {
    AppStateEnv env;
    AppStateEnv::write(brevane::WhatsAppSource::defaultContainerURL(env.paths) / "ChatStorage.sqlite", "x");
    brevane::files::ensureDirectory(corpusFile(env).parent_path());
    brevane::MessageCorpus(corpusFile(env).string()).setSource(brevane::SourceID::whatsapp, false);
    auto state = env.make();
    ASSERT_TRUE(processUntil([&] { return !state->isReadingWhatsAppStatus(); }));
    for (const bool on : {true, false, true})
        state->setWhatsAppEnabled(on);
    state.reset();
    brevane::MessageCorpus corpus(corpusFile(env).string());
    EXPECT_TRUE(corpus.enabledSources().contains(brevane::SourceID::whatsapp));
}

// Connect, then Disconnect while the analysis that Connect started holds the corpus to write a
// WhatsApp history of 1.5 million messages: the click stops that run before it keeps anything,
// the switch's write waits for the corpus rather than giving up after the busy time-out, and the
// row, the corpus switch, the threads and the next refresh all agree with the click.
TEST(AppStateIntegrations, DisconnectWinsOverALongWhatsAppRead) {
    if (!std::filesystem::exists(makeChatDBTool())) GTEST_SKIP() << "make-chatdb is not built";
    AppStateEnv env;
    ASSERT_TRUE(makeChatDB(env.paths.messagesDatabase, 40));
    const auto history = brevane::WhatsAppSource::defaultContainerURL(env.paths) / "ChatStorage.sqlite";
    ASSERT_TRUE(makeChatDB(history, 1'500'000, false, true));
    auto state = env.make();
    state->start();
    ASSERT_TRUE(settle(*state));
    ASSERT_TRUE(isReady(*state));
    ASSERT_TRUE(processUntil([&] { return !state->isReadingWhatsAppStatus(); }));
    ASSERT_EQ(state->whatsappStatus(), Status::off);
    // The people of the history are known only there ("+49..."); Messages has none of them.
    const auto whatsappThreads = [&] {
        return std::count_if(state->threads().begin(), state->threads().end(),
                             [](const auto &t) { return t.handleID.rfind("+49", 0) == 0; });
    };

    state->setWhatsAppEnabled(true);
    brevane::SQLiteDB probe(corpusFile(env).string(), false);
    probe.waitForLocksWhile([] { return false; });
    ASSERT_TRUE(waitUntil([&] { return copied(env.paths, history); }, 600)) << "the history is not read";
    ASSERT_TRUE(waitUntil([&] { return corpusHeld(probe); }, 600)) << "the history is not written";
    state->setWhatsAppEnabled(false);
    EXPECT_EQ(state->whatsappStatus(), Status::off);

    ASSERT_TRUE(waitUntil([&] { return !state->isSwitchingCorpus(); }, 600));
    ASSERT_TRUE(settle(*state));
    ASSERT_TRUE(processUntil([&] { return !state->isReadingWhatsAppStatus(); }));
    EXPECT_EQ(state->whatsappStatus(), Status::off);
    EXPECT_TRUE(state->whatsappOnlyHandles().empty());
    EXPECT_EQ(whatsappThreads(), 0);
    {
        brevane::MessageCorpus corpus(corpusFile(env).string(), brevane::CorpusStore::OpenMode::existing);
        EXPECT_FALSE(corpus.enabledSources().contains(brevane::SourceID::whatsapp));
    }
    // The click came while the run's one transaction was open: none of its rows were kept.
    EXPECT_EQ(whatsappMessages(env), 0);
    EXPECT_TRUE(contains(env.events(), "kiv_whatsapp:disconnected"));

    // 200 new WhatsApp messages: the next refresh reads none of them.
    ASSERT_TRUE(makeChatDB(history, 200, true, true));
    state->refresh();
    ASSERT_TRUE(settle(*state));
    EXPECT_TRUE(isReady(*state));
    EXPECT_EQ(whatsappMessages(env), 0);
    EXPECT_EQ(whatsappThreads(), 0);
    EXPECT_EQ(state->whatsappStatus(), Status::off);
}
