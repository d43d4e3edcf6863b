// Merges and the WhatsApp switch over a real corpus file in a temporary support folder.
#include "tests/LumoraKivApp/state/AppStateAccess.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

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
    };
    const Case cases[] = {
        {"connect", true, false, true, Status::on, Status::on, true, "kiv_whatsapp:connected"},
        {"disconnect", true, false, false, Status::off, Status::off, false, "kiv_whatsapp:disconnected"},
        {"unwritable corpus", false, false, true, Status::on, Status::off, std::nullopt, ""},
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
