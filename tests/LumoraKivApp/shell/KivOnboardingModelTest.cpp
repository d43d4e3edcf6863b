// The first-run flow over a real state in a temporary support folder: which step follows, what
// each step shows, and what finishing records (usage events, profile, lists, the decisions file).
#include "LumoraKivApp/shell/KivOnboardingModel.hpp"
#include "LumoraKivApp/shell/KivAccountName.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"
#include "tests/support/ModelTester.hpp"

#include "Brevane/sources/MessagesDatabaseAccess.hpp"

#include <QSignalSpy>

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

using lumora::test::AppStateEnv;
using Step = KivOnboardingModel::Step;

// NeedsAccess carries the reason access is missing, so the fixture has to supply one. Permission
// denied stands for it in both the Mac and the other-computer case.
const KivAppState::Phase kNeedsAccess =
    KivAppState::NeedsAccess{brevane::MessagesDatabaseAccess::permissionDenied()};
const KivAppState::Phase kReady = KivAppState::Ready{};

// Joins a test environment, a state made by it and the model under test. The tests drive the model
// or change the state's phase, then read the results from the model, the state, the relay's
// requests or the decisions file.
struct Flow {
    explicit Flow(const KivAppState::Phase &phase) : state(env.make()) {
        // The phase is set before the model is attached, so the model starts out in that phase
        // instead of seeing a change to it.
        state->setPhase(phase);
        model.setAccountName([] { return std::string("Avery Quinn"); });
        model.setAppState(state.get());
    }
    // The flow taken to the world step with a name typed.
    void toWorld() {
        // Needs a phase in which begin() leads to the identity step, such as Ready. The name has
        // to be set before continuing, because a blank one keeps the flow on identity.
        model.begin();
        model.setName(QStringLiteral("Avery"));
        model.continueIdentity();
    }
    // "event:stage=value" of every usage event, the value left off when there is none.
    std::vector<std::string> events() {
        // Usage events are posted in the background, so the relay's request list is complete only
        // after this wait.
        env.pass.telemetry.waitForPosts();
        std::vector<std::string> out;
        for (const auto &request : lumora::test::requestsTo(env.relay, "/v1/events")) {
            const auto body = request.json();
            std::string line =
                body.at("event").get<std::string>() + ":" + body.at("stage").get<std::string>();
            // The value is kept just for the finished and skipped stages of onboarding_step, where
            // it is the number of ticked lists. A finish with two lists reads
            // "onboarding_step:finished=2"; a value on another event is dropped from the line.
            if (body.contains("value") && body.at("event") == "onboarding_step" &&
                (body.at("stage") == "finished" || body.at("stage") == "skipped"))
                line += "=" + std::to_string(body.at("value").get<int>());
            out.push_back(line);
        }
        return out;
    }
    // Reads what reached the disk, so a test can tell a saved decision from one held only in the
    // state's memory.
    nlohmann::json decisionsFile() const {
        return nlohmann::json::parse(lumora::test::readText(env.decisionsFile()));
    }

    // The order of these members matters. The state is made from env in the constructor's
    // initialiser, so env must come first. Destruction runs in reverse, so the model goes before
    // the state it was given, and the state before its environment.
    AppStateEnv env;
    std::unique_ptr<KivAppState> state;
    KivOnboardingModel model;
};

TEST(OnboardingSteps, BeginGoesToAccessOnlyWhileAccessIsMissing) {
    struct Case {
        const char *name;
        KivAppState::Phase phase;
        Step expected;
        std::vector<std::string> events;
    };
    // CheckingAccess counts as access still missing, while Failed does not: a failure of another
    // kind lets the user go on to identity.
    const std::vector<Case> cases = {
        {"needs access", kNeedsAccess, Step::access, {"onboarding_step:welcome"}},
        {"checking access", KivAppState::CheckingAccess{}, Step::access, {"onboarding_step:welcome"}},
        {"indexing", KivAppState::Indexing{}, Step::identity, {"onboarding_step:welcome"}},
        {"failed", KivAppState::Failed{"x"}, Step::identity, {"onboarding_step:welcome"}},
        {"ready", kReady, Step::identity, {"onboarding_step:welcome"}},
    };
    for (const auto &c : cases) {
        // A new Flow for each case keeps the relay's requests apart, so the event list below
        // belongs to one begin() alone.
        Flow flow(c.phase);
        EXPECT_FALSE(flow.model.tickerVisible()) << c.name;
        flow.model.begin();
        EXPECT_EQ(flow.model.step(), c.expected) << c.name;
        EXPECT_TRUE(flow.model.tickerVisible()) << c.name;
        // Only the welcome step has been reported by now, even where the flow stands on access.
        // Entering that step sends no event for it.
        EXPECT_EQ(flow.events(), c.events) << c.name;
    }
}

// "I've granted it" on a Mac, "Check again" elsewhere: a probe that still finds nothing keeps
// the step and says what it found, in the words of that computer.
TEST(OnboardingSteps, GrantedAccessMovesOnWithTheAnalysis) {
    struct Case {
        const char *name;
        lumora::KivHost host;
        const char *note;
    };
    const Case cases[] = {
        {"a Mac",
         {true},
         "Not seeing it yet \u2014 switch Ostrel Dev on under Full Disk Access. If macOS asks to "
         "reopen the app, do that; you'll land right back here."},
        {"another computer", {false}, "No Messages database was found at ~/Library/Messages/chat.db."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Flow flow(kNeedsAccess);
        // The host is replaced before begin(), so the access step is shown with the choices and
        // wording of the computer in the case.
        flow.state->host = c.host;
        flow.model.begin();
        EXPECT_FALSE(flow.model.showsAccessNote());
        // The two hosts get opposite help: a Mac offers the settings pane and lists no source
        // places, another computer lists the places and offers no pane.
        EXPECT_EQ(flow.model.offersSettingsPane(), c.host.isMac);
        EXPECT_EQ(flow.model.sourcePlaces().isEmpty(), c.host.isMac);

        // Still missing: the probe's answer comes back, the note shows, the step stays.
        flow.model.confirmAccess();
        // The result is read straight after confirmAccess(), so the probe has answered by the time
        // the call returns here.
        EXPECT_EQ(flow.model.step(), Step::access);
        EXPECT_TRUE(flow.model.showsAccessNote());
        EXPECT_EQ(flow.model.accessNote().toStdString(), c.note);
        // The ticker is visible from begin() on, but it has no text while the database cannot be
        // read.
        EXPECT_FALSE(flow.model.tickerShowsText());

        // The analysis starting (or failing) leaves the access phases: the flow moves on by itself.
        flow.state->setPhase(KivAppState::Indexing{});
        // No call on the model comes before this check: the phase change in the state is what
        // moves the step, and it also clears the access note.
        EXPECT_EQ(flow.model.step(), Step::identity);
        EXPECT_FALSE(flow.model.showsAccessNote());
        // Usage events reach the relay on posts of their own, in either order.
        auto events = flow.events();
        std::sort(events.begin(), events.end());
        EXPECT_EQ(events, (std::vector<std::string>{"onboarding_step:access", "onboarding_step:welcome"}));
    }
}

TEST(OnboardingSteps, PhaseChangesOutsideAccessKeepTheStep) {
    // Starts in Ready, so begin() goes straight to identity. The later failure must not pull the
    // user away from a step that does not depend on access.
    Flow flow(kReady);
    flow.model.begin();
    flow.state->setPhase(KivAppState::Failed{"x"});
    EXPECT_EQ(flow.model.step(), Step::identity);
}

TEST(OnboardingIdentity, NameDefaultsAndGatesContinue) {
    Flow flow(kReady);
    flow.model.begin();
    // The default comes from the account name function that Flow sets, not from the machine that
    // runs the test.
    EXPECT_EQ(flow.model.name(), QStringLiteral("Avery Quinn"));

    struct Case {
        const char *name;
        bool canContinue;
    };
    // Spaces and tabs alone count as blank. Spaces around a real name do not block it.
    const std::vector<Case> cases = {
        {"", false}, {"   ", false}, {" \t ", false}, {"  Avery ", true}, {"A", true},
    };
    for (const auto &c : cases) {
        flow.model.setName(QString::fromUtf8(c.name));
        EXPECT_EQ(flow.model.canContinueIdentity(), c.canContinue) << '"' << c.name << '"';
        // Valid names are not continued here, since that would move the flow to the world step and
        // the later cases could no longer check that identity is kept.
        if (c.canContinue) continue;
        // Calls the step directly although canContinueIdentity() is false, to show that the model
        // itself refuses a blank name and does not rely on a disabled button.
        flow.model.continueIdentity();
        EXPECT_EQ(flow.model.step(), Step::identity) << '"' << c.name << '"';
    }
    // A typed name is kept when the title shows again.
    flow.model.setName(QStringLiteral("Sam"));
    flow.model.identityShown();
    EXPECT_EQ(flow.model.name(), QStringLiteral("Sam"));
    flow.model.continueIdentity();
    EXPECT_EQ(flow.model.step(), Step::world);
}

TEST(OnboardingIdentity, GecosTakesTheFirstField) {
    struct Case {
        const char *gecos;
        const char *name;
    };
    // The name is the text before the first comma, or the whole text when there is none. ",x" has
    // an empty first field and gives an empty name; the second field is not used instead.
    const std::vector<Case> cases = {
        {"Ada Lovelace,Room 1,555,", "Ada Lovelace"}, {"Ada Lovelace", "Ada Lovelace"}, {",x", ""}, {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(lumora::KivAccountName::fromGecos(c.gecos), c.name) << c.gecos;
}

TEST(OnboardingWorld, TitleMenuAndExplanationFollowTheGuessAndThePick) {
    Flow flow(kReady);
    flow.toWorld();
    EXPECT_EQ(flow.model.step(), Step::world);

    // What the world step shows at one moment. The field chosen is compared with
    // hasEffectiveWorld(), and italic with explanationIsSignal(), which is true only while the
    // text is the guess's own reason.
    struct Expect {
        const char *title;
        const char *menu;
        bool chosen;
        const char *explanation;
        bool italic;
    };
    auto check = [&flow](const Expect &e, const char *when) {
        EXPECT_EQ(flow.model.worldTitle().toStdString(), e.title) << when;
        EXPECT_EQ(flow.model.worldMenuLabel().toStdString(), e.menu) << when;
        EXPECT_EQ(flow.model.hasEffectiveWorld(), e.chosen) << when;
        EXPECT_EQ(flow.model.worldExplanation().toStdString(), e.explanation) << when;
        EXPECT_EQ(flow.model.explanationIsSignal(), e.italic) << when;
    };
    const char *tunes = "The agent tunes what counts as work in your world.";
    // With neither a guess nor a pick there is no effective world, so the continueWorld() that
    // follows leaves the step as it is.
    check({"Which world do you work in?", "Choose your world", false, tunes, false}, "before a guess");
    flow.model.continueWorld();
    EXPECT_EQ(flow.model.step(), Step::world);

    // A guess alone is enough to count as chosen. Its reason replaces the general explanation, and
    // the markup in it comes back unchanged as plain characters.
    flow.state->setWorldGuess("media", "Mostly <b>editors</b> and sources");
    check({"Your world looks like", "Media", true, "Mostly <b>editors</b> and sources", true}, "guessed");

    // A pick overrides the guess: the title turns back into the question and the guess's reason
    // gives way to the general text.
    flow.model.pickWorld(QStringLiteral("law"));
    check({"Which world do you work in?", "Law", true, tunes, false}, "picked");

    // An id that names no world still counts as chosen, with no lists to offer.
    flow.model.pickWorld(QStringLiteral("astronomy"));
    // The menu label falls back to the prompt because the id has no title, yet hasEffectiveWorld()
    // is true, so the flow can still move on.
    check({"Which world do you work in?", "Choose your world", true, tunes, false}, "unknown id");
    flow.model.continueWorld();
    EXPECT_EQ(flow.model.step(), Step::slices);
    EXPECT_EQ(flow.model.slices()->rowCount(), 0);
    EXPECT_TRUE(flow.model.checkedSlices().empty());
}

TEST(OnboardingWorld, ContinuingTicksEveryStarterList) {
    Flow flow(kReady);
    // Attached before a world is picked, so it is in place when the rows are filled and changed
    // below.
    lumora::test::ModelTester tester(flow.model.slices());
    flow.toWorld();
    flow.model.pickWorld(QStringLiteral("sports"));
    flow.model.continueWorld();
    // checkedSlices() is a set and says nothing about order. The order of the rows on screen is
    // checked through ticks().
    EXPECT_EQ(flow.model.checkedSlices(),
              (std::set<std::string>{"Athletes", "Agency colleagues", "Brand partners"}));
    const auto ticks = [&] {
        std::vector<std::pair<QString, bool>> out;
        for (const auto &row : flow.model.slices()->rows())
            out.emplace_back(row.name, row.ticked);
        return out;
    };
    using Ticks = std::vector<std::pair<QString, bool>>;
    EXPECT_EQ(ticks(), (Ticks{{"Athletes", true}, {"Agency colleagues", true}, {"Brand partners", true}}));

    // A tick changes its row in place: the row under the pointer is never rebuilt.
    QSignalSpy resets(flow.model.slices(), &QAbstractItemModel::modelReset);
    // Both spies are created after the lists were first filled, so their counts cover only what
    // happens from here on.
    QSignalSpy changes(flow.model.slices(), &QAbstractItemModel::dataChanged);
    flow.model.toggleSlice(QStringLiteral("Athletes"));
    flow.model.toggleSlice(QStringLiteral("Athletes"));
    flow.model.toggleSlice(QStringLiteral("Brand partners"));
    flow.state->setPhase(KivAppState::Indexing{}); // any other change of the state
    EXPECT_EQ(resets.count(), 0);
    // One change for each of the three toggles and none for the phase change. Athletes is toggled
    // twice and ends ticked again; Brand partners is toggled once and ends unticked.
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(flow.model.checkedSlices(), (std::set<std::string>{"Athletes", "Agency colleagues"}));
    EXPECT_EQ(ticks(), (Ticks{{"Athletes", true}, {"Agency colleagues", true}, {"Brand partners", false}}));

    // Another world offers other lists.
    flow.model.pickWorld(QStringLiteral("law"));
    // The new lists arrive with the pick itself, without another continueWorld(), and replacing
    // them is the one time a reset is right.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_NE(flow.model.slices()->rows().front().name, QStringLiteral("Athletes"));
}

// Sorted, so the expected names in the cases must be in alphabetical order whatever order the
// state keeps its groups in.
std::vector<std::string> groupNames(const KivAppState &state) {
    std::vector<std::string> out;
    for (const auto &group : state.relationshipGroups())
        out.push_back(group.name);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(OnboardingFinish, RecordsTheOutcome) {
    // One way through the flow and what it must leave behind. The guess and pick decide
    // worldStage: a guess alone is "guessed", a pick over a guess is "corrected", and a pick
    // without a guess is "manual". With throughSlices false the flow finishes from the world step;
    // createLists false means the user skipped.
    struct Case {
        const char *name;
        std::optional<std::string> guess;
        const char *pick; // nullptr: none
        std::vector<const char *> untick;
        bool throughSlices;
        bool createLists;
        std::vector<std::string> groups;
        const char *worldStage;
        const char *stepStage;
    };
    // The number after "=" counts ticked lists, not lists created. Sports offers three, so
    // unticking one gives finished=2. Skipping on the lists step reports 3 although no group is
    // made, while skipping on the world step reports 0 because nothing was ticked yet. Picking the
    // same world as the guess still counts as corrected.
    const std::vector<Case> cases = {
        {"all unticked",
         "sports",
         nullptr,
         {"Athletes", "Agency colleagues", "Brand partners"},
         true,
         true,
         {},
         "guessed",
         "finished=0"},
        {"some kept",
         "sports",
         nullptr,
         {"Brand partners"},
         true,
         true,
         {"Agency colleagues", "Athletes"},
         "guessed",
         "finished=2"},
        {"guess picked from the menu",
         "media",
         "media",
         {},
         true,
         true,
         {"Colleagues", "Editors", "Sources"},
         "corrected",
         "finished=3"},
        {"skip on the world step", "media", nullptr, {}, false, false, {}, "guessed", "skipped=0"},
        {"skip on the lists step", std::nullopt, "law", {}, true, false, {}, "manual", "skipped=3"},
    };
    for (const auto &c : cases) {
        Flow flow(kReady);
        flow.toWorld();
        flow.model.setEmail(QStringLiteral(" avery@example.com "));
        if (c.guess) flow.state->setWorldGuess(c.guess, std::nullopt);
        if (c.pick) flow.model.pickWorld(QString::fromUtf8(c.pick));
        if (c.throughSlices) flow.model.continueWorld();
        // Has to come after continueWorld(), which ticks every list: a toggle unticks a list only
        // once it is ticked.
        for (const char *name : c.untick)
            flow.model.toggleSlice(QString::fromUtf8(name));
        flow.model.finish(c.createLists);

        EXPECT_EQ(groupNames(*flow.state), c.groups) << c.name;
        // Posts race each other to the relay: compare the set, not the order.
        auto events = flow.events();
        for (const std::string &expected :
             {std::string("onboarding_world:") + c.worldStage, std::string("onboarding_step:") + c.stepStage,
              std::string("onboarding_completed:kiv")})
            EXPECT_NE(std::find(events.begin(), events.end(), expected), events.end())
                << c.name << " " << expected;
        // Completion is recorded for skipped flows too, both in the state and in the file.
        EXPECT_TRUE(flow.state->dispositions().onboardingCompleted) << c.name;
        EXPECT_EQ(flow.decisionsFile().value("onboardingCompleted", false), true) << c.name;
    }
}

TEST(OnboardingFinish, AFailedSaveShowsTheFailure) {
    Flow flow(kReady);
    flow.toWorld();
    flow.model.pickWorld(QStringLiteral("law"));
    // A folder where the decisions file goes: the write cannot land.
    std::filesystem::remove(flow.env.decisionsFile());
    // The old file is removed first, because a directory cannot be created where a regular file
    // stands. The inner folder keeps the directory from being empty, so it cannot simply be
    // replaced by a file.
    std::filesystem::create_directories(flow.env.decisionsFile() / "blocked");
    flow.model.finish(false);
    // The save's failure takes over the phase, which was Ready until now.
    EXPECT_EQ(flow.state->phaseValue(),
              KivAppState::Phase{KivAppState::Failed{KivAppState::kSaveFailedMessage}});
    // The failed write does not undo the decision in memory, so onboarding still counts as
    // completed for this run.
    EXPECT_TRUE(flow.state->dispositions().onboardingCompleted);
}

TEST(OnboardingTicker, Sentences) {
    using Input = KivOnboardingModel::TickerInput;
    struct Case {
        Input input;
        const char *text;
    };
    // An input holds, in order: whether reading failed, the people, messages and years read, the
    // number of things found, and whether the analysis is still running. Failure wins over all the
    // rest. While running, a count of 3 adds "3 so far" and a count of 0 adds nothing; once done,
    // 7 becomes "7 things need you" and 0 drops that part. Only 1 gives "year", so 0 reads "0
    // years".
    const std::vector<Case> cases = {
        {{false, {0, 0, 1}, 0, true}, "Reading your Messages history\u2026"},
        {{false, {1, 1234, 1}, 0, true},
         "Read 1 people \u00b7 1,234 messages \u00b7 1 year \u00b7 finding what needs you\u2026"},
        {{false, {312, 48211, 6}, 3, true},
         "Read 312 people \u00b7 48,211 messages \u00b7 6 years \u00b7 finding what needs you \u2014 3 so "
         "far"},
        {{false, {312, 48211, 6}, 7, false},
         "Read 312 people \u00b7 48,211 messages \u00b7 6 years \u00b7 7 things need you"},
        {{false, {312, 48211, 6}, 0, false}, "Read 312 people \u00b7 48,211 messages \u00b7 6 years"},
        {{false, {2, 5, 0}, 0, false}, "Read 2 people \u00b7 5 messages \u00b7 0 years"},
        {{true, {312, 48211, 6}, 7, true}, "Ostrel couldn't finish reading. Quit and reopen to retry."},
    };
    // The locale is passed in, so the expected grouping does not depend on the settings of the
    // machine that runs the test.
    for (const auto &c : cases)
        EXPECT_EQ(KivOnboardingModel::tickerSentence(c.input, "en_US").toStdString(), c.text);
    // The count's grouping follows the locale.
    EXPECT_EQ(KivOnboardingModel::tickerSentence({false, {1, 48211, 1}, 0, false}, "de_DE").toStdString(),
              "Read 1 people \u00b7 48.211 messages \u00b7 1 year");
}

TEST(OnboardingPrivacy, LinkNeedsAHost) {
    // The argument is a bare host: the https scheme and the page's path are added to it.
    EXPECT_EQ(KivOnboardingModel::privacyLinkFor("example.org"),
              QStringLiteral("https://example.org/privacy.html"));
    // A missing host and an empty one both give an empty link, not an address without a host.
    EXPECT_TRUE(KivOnboardingModel::privacyLinkFor(std::nullopt).isEmpty());
    EXPECT_TRUE(KivOnboardingModel::privacyLinkFor("").isEmpty());
}

} // namespace
