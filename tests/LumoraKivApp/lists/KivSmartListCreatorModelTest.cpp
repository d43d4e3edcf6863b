// The smart-list creator: the local answer in demo mode, the question and status line over a
// fake engine, the close after a new list, and the private engine leaving the Agent page's
// conversation alone.
#include "tests/LumoraKivApp/lists/ListsPageState.hpp"
#include "tests/support/AgentWorkspace.hpp"

#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"
#include "LumoraKivApp/lists/KivSmartListCreatorModel.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using lumora::test::ListsPageState;
using lumora::test::processUntil;
using Surface = KivSmartListCreatorModel::Surface;

namespace {

// Records what the sheet asks; the test plays the run.
class FakeEngine final : public KivSmartListCreatorModel::Engine {
  public:
    // Kept apart from the engine, which the model owns, so the test can read the counts without
    // going through the engine.
    struct Log {
        int attaches = 0;
        int stops = 0;
        std::vector<std::pair<std::string, Surface>> questions;
    };
    explicit FakeEngine(Log &log) : m_log(log) {}

    void attach(KivAppState &) override { ++m_log.attaches; }
    // Notes the question and then reports a thinking engine through changed(), so the run stays
    // open until the test calls finish().
    void begin(const std::string &question, Surface surface) override {
        m_log.questions.emplace_back(question, surface);
        thinkingNow = true;
        changed();
    }
    // Does not call changed(), so the sheet gets no callback from a stop.
    void stop() override {
        ++m_log.stops;
        thinkingNow = false;
    }
    bool thinking() const override { return thinkingNow; }
    std::optional<std::string> toolStatus() const override { return status; }
    std::optional<std::string> lastSummary() const override { return summary; }
    void setOnChange(std::function<void()> onChange) override { m_onChange = std::move(onChange); }

    // Runs the sheet's callback directly, before it returns. The check covers a call made before
    // any callback is set.
    void changed() {
        if (m_onChange) m_onChange();
    }
    // All three values are set before changed(), because the sheet reads them during or after that
    // call and must find the finished run, not half of it.
    void finish(std::string answer) {
        thinkingNow = false;
        status.reset();
        summary = std::move(answer);
        changed();
    }

    bool thinkingNow = false;
    std::optional<std::string> status;
    std::optional<std::string> summary;

  private:
    Log &m_log;
    std::function<void()> m_onChange;
};

// A sheet model wired to a fake engine. The state in env is declared before the model that points
// to it, so it is destroyed after the model.
struct Creator {
    ListsPageState env;
    KivSmartListCreatorModel model;
    FakeEngine::Log log;
    FakeEngine *engine = nullptr;
    int closes = 0;

    explicit Creator(bool demo = false) : env(demo) {
        // The model owns the engine and the test keeps a plain pointer to it. The pointer stays
        // null until the model asks the factory for an engine, so a null value also shows that
        // none was ever made.
        model.setEngineFactory([this](KivAppState &) {
            auto made = std::make_unique<FakeEngine>(log);
            engine = made.get();
            return made;
        });
        model.setAppState(&env.state());
        QObject::connect(&model, &KivSmartListCreatorModel::closeRequested, [this] { ++closes; });
    }
    std::size_t lists() { return env.state().dispositions().savedSmartLists.size(); }
};

} // namespace

TEST(SmartListCreator, DemoSavesTheLocalAnswerAndClosesAfterTheDelay) {
    Creator c(true);
    c.env.people(2);
    c.model.setDescription(QStringLiteral("quiet for 2 weeks"));
    c.model.create();

    EXPECT_EQ(c.lists(), 1U);
    // In demo mode the list is made without an engine, so the factory was never called.
    EXPECT_EQ(c.engine, nullptr);
    EXPECT_TRUE(c.model.created());
    EXPECT_EQ(c.model.statusKind(), QStringLiteral("created"));
    EXPECT_EQ(c.model.statusText(), QStringLiteral("List created \u2014 it\u2019s live in Saved views."));
    EXPECT_TRUE(c.model.closeTimer().isActive());
    EXPECT_TRUE(c.model.closeTimer().isSingleShot());
    // The timer is armed for 1200 ms and create() itself closes nothing. The close arrives only
    // when the event loop runs in the wait below.
    EXPECT_EQ(c.model.closeTimer().interval(), 1200);
    EXPECT_EQ(c.closes, 0);
    EXPECT_TRUE(processUntil([&] { return c.closes == 1; }));
}

TEST(SmartListCreator, AsksTheTrimmedTextBehindThePrefixOnThePanel) {
    Creator c;
    c.model.setDescription(QStringLiteral(" \n Brand  partners gone quiet \t"));
    c.model.create();
    ASSERT_NE(c.engine, nullptr);
    EXPECT_EQ(c.log.attaches, 1);
    ASSERT_EQ(c.log.questions.size(), 1U);
    // Only the ends are trimmed: the two spaces inside "Brand  partners" stay. The description
    // keeps the text exactly as it was typed.
    EXPECT_EQ(c.log.questions[0].first, "Create a smart list of: Brand  partners gone quiet");
    EXPECT_EQ(c.log.questions[0].second, Surface::panel);
    EXPECT_EQ(c.model.description(), QStringLiteral(" \n Brand  partners gone quiet \t"));

    // A status of the engine, even an empty one, replaces the fallback.
    EXPECT_EQ(c.model.statusKind(), QStringLiteral("progress"));
    EXPECT_EQ(c.model.statusText(), QStringLiteral("Reading your conversations\u2026"));
    // The status is set without changed(), so statusText() has to ask the engine each time it is
    // read. An empty status counts as a status; only an absent one gives the fallback text.
    c.engine->status = "";
    EXPECT_EQ(c.model.statusText(), QString());
    c.engine->status = "Searching messages\u2026";
    EXPECT_EQ(c.model.statusText(), QStringLiteral("Searching messages\u2026"));

    // While it thinks, nothing more is asked.
    EXPECT_FALSE(c.model.canCreate());
    // Calls past the disabled button: create() must itself refuse while a run is open, so the log
    // still holds one question.
    c.model.create();
    EXPECT_EQ(c.log.questions.size(), 1U);
}

TEST(SmartListCreator, ListMadeMidRunShowsSuccessOnceThinkingEnds) {
    Creator c;
    c.model.setDescription(QStringLiteral("founders"));
    c.model.create();
    // The list is made straight in the state while the run is open, so the model has to notice it
    // there and not in the engine's answer.
    c.env.state().createSmartList("Founders", "founders", std::vector<std::string>{});
    EXPECT_TRUE(c.model.created());
    // An open run outranks a made list: created() is already true, yet the line shows progress
    // until thinking ends. The close timer does not wait for that and starts with the list.
    EXPECT_EQ(c.model.statusKind(), QStringLiteral("progress"));
    EXPECT_TRUE(c.model.closeTimer().isActive());

    c.engine->finish("Saved Founders.");
    EXPECT_EQ(c.model.statusKind(), QStringLiteral("created"));
    EXPECT_EQ(c.log.stops, 0); // the close by itself does not stop the engine
    EXPECT_TRUE(processUntil([&] { return c.closes == 1; }));
    EXPECT_EQ(c.log.stops, 0);
}

TEST(SmartListCreator, RunWithoutListShowsItsSummaryAndAllowsAnotherTry) {
    Creator c;
    c.model.setDescription(QStringLiteral("people from the gala"));
    c.model.create();
    c.engine->finish("Nobody matched that description.");
    EXPECT_FALSE(c.model.created());
    // The engine's summary is shown only because no list was made. In the test above, a run that
    // made one ends in "created" though it has a summary too.
    EXPECT_EQ(c.model.statusKind(), QStringLiteral("summary"));
    EXPECT_EQ(c.model.statusText(), QStringLiteral("Nobody matched that description."));
    EXPECT_TRUE(c.model.canCreate());
    EXPECT_FALSE(c.model.closeTimer().isActive());

    c.model.setDescription(QStringLiteral("people from the spring gala"));
    c.model.create();
    ASSERT_EQ(c.log.questions.size(), 2U);
    // The state is attached again for the second question, so each create() that asks brings one
    // attach with it.
    EXPECT_EQ(c.log.attaches, 2);
    EXPECT_EQ(c.log.questions[1].first, "Create a smart list of: people from the spring gala");
}

TEST(SmartListCreator, BlankTextAsksNothing) {
    Creator c;
    for (const QString &text : {QString(), QStringLiteral("  \n\t ")}) {
        c.model.setDescription(text);
        EXPECT_FALSE(c.model.canCreate());
        c.model.create();
    }
    EXPECT_EQ(c.engine, nullptr);
    // An empty kind means that there is no status line at all, so a refused create() leaves no
    // message behind.
    EXPECT_EQ(c.model.statusKind(), QString());
}

TEST(SmartListCreator, CancelStopsTheEngineAndCloses) {
    Creator c;
    c.model.setDescription(QStringLiteral("founders"));
    c.model.create();
    c.model.cancel();
    // Cancel stops the run, unlike the timed close above, which leaves stops at 0. It also closes
    // at once, without a turn of the event loop.
    EXPECT_EQ(c.log.stops, 1);
    EXPECT_EQ(c.closes, 1);
}

// The private engine over a fake relay: its run leaves the Agent page's conversation files as
// they were.
TEST(SmartListCreator, PrivateEngineLeavesTheMainConversationAlone) {
    lumora::test::AgentWorkspace workspace;
    auto &relay = workspace.env.relay;
    relay.script("/v1/chat", lumora::test::textReply("Nobody matched that description."));
    KivRelationshipAgentEngine mainEngine(workspace.env.pass.services, std::nullopt,
                                          [&] { return workspace.now(); });
    mainEngine.attach(workspace.state());
    // The main engine finishes a run first, so that there are conversation files for the sheet's
    // run to disturb.
    mainEngine.begin("Who waits on me?", KivRelationshipAgentEngine::Surface::panel);
    ASSERT_TRUE(processUntil([&] { return !mainEngine.thinking(); }));
    const auto support = workspace.env.support();
    const auto active = support / KivRelationshipAgentEngine::kActiveFile;
    const auto transcript = support / KivRelationshipAgentEngine::kTranscriptFile;
    // Without this file, the comparison at the end could match nothing with nothing.
    ASSERT_TRUE(std::filesystem::exists(active));
    const auto activeBefore = lumora::test::readText(active);
    const auto transcriptBefore = lumora::test::readText(transcript);

    // No engine factory is set here, so the model makes its own private engine.
    KivSmartListCreatorModel model;
    model.setAppState(&workspace.state());
    model.setDescription(QStringLiteral("people from the gala"));
    model.create();
    // Shows that a run has begun. Without it, the wait below would pass at once for a model that
    // asked nothing.
    ASSERT_TRUE(model.thinking());
    ASSERT_TRUE(processUntil([&] { return !model.thinking(); }));
    EXPECT_EQ(model.statusKind(), QStringLiteral("summary"));
    EXPECT_EQ(model.statusText(), QStringLiteral("Nobody matched that description."));

    EXPECT_EQ(lumora::test::readText(active), activeBefore);
    EXPECT_EQ(lumora::test::readText(transcript), transcriptBefore);
    model.cancel();
    // Lets the main engine's workers finish before the locals they may use are destroyed. The
    // result is not checked, as this is only cleanup.
    processUntil([&] { return mainEngine.runningWorkers() == 0; });
}
