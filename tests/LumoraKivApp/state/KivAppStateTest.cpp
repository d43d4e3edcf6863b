// Start-up of the application state, the decisions it loads and saves, and its published fields.
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

#include "Brevane/sources/DatabaseCopier.hpp"
#include "Brevane/work/KivChecklist.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using lumora::test::AppStateEnv;
using lumora::test::readText;
namespace fs = std::filesystem;

// This and the two constants below are single JSON objects; the cases put them between the
// brackets of an array to make a whole decisions file.
constexpr const char *kGroup =
    R"({"id":"0F8C7D2E-5B1A-4C3D-9E8F-112233445566","name":"Family","symbol":"house",)"
    R"("accent":"forest","createdAt":762825600.0})";
constexpr const char *kList =
    R"({"id":"1F8C7D2E-5B1A-4C3D-9E8F-112233445566","name":"Quiet","query":"quiet people",)"
    R"("createdAt":762825600.0})";
constexpr const char *kReminder = R"({"id":"2F8C7D2E-5B1A-4C3D-9E8F-112233445566","handleID":"+15550100",)"
                                  R"("title":"Call back","dueAt":762900000.0,"createdAt":762825600.0})";

TEST(AppState, StartsOnTheFlagsTabWithMemoryOnlyStoresInDemoMode) {
    AppStateEnv env;
    auto demo = env.make({"--demo-contacts", "--demo-agent"});
    EXPECT_TRUE(demo->isDemoMode());
    EXPECT_EQ(demo->tab(), KivAppState::Tab::agent);
    EXPECT_EQ(demo->tabName(), QStringLiteral("agent"));
    EXPECT_EQ(demo->phaseValue(), KivAppState::Phase(KivAppState::CheckingAccess{}));
    // Two optionals are nested here: the outer one is set once the state has asked for the store,
    // and the inner one is the folder it passed. An empty inner value is how demo mode asks for a
    // store without a folder.
    ASSERT_TRUE(env.memoryFolder.has_value() && env.documentsFolder.has_value());
    EXPECT_EQ(*env.memoryFolder, std::nullopt);
    EXPECT_EQ(*env.documentsFolder, std::nullopt);
    EXPECT_EQ(demo->whatsappStatus(), KivAppState::WhatsAppIntegrationStatus::off);

    auto real = env.make();
    EXPECT_FALSE(real->isDemoMode());
    EXPECT_EQ(real->tab(), KivAppState::Tab::desk);
    EXPECT_EQ(*env.memoryFolder, std::optional(env.support() / "agent-memory"));
    EXPECT_EQ(*env.documentsFolder, std::optional(env.support() / "agent-workspace"));
    EXPECT_EQ(real->chatDBPath(), (env.paths.home / "Library/Messages/chat.db").string());
    // Two states alive in one process must not share a generation number.
    EXPECT_NE(real->analysisGeneration(), demo->analysisGeneration());
}

TEST(AppState, SweepsDatabaseCopiesOlderThanSixHoursInDemoModeToo) {
    for (const bool demo : {false, true}) {
        SCOPED_TRACE(demo ? "demo" : "real");
        AppStateEnv env;
        // The ages are set as real file times, so the state's clock has to agree with the
        // machine's.
        env.now = brevane::Date::now();
        // Makes a copy's folder of the given age in seconds. The file is written first, because
        // creating an entry in a folder renews the folder's own modification time and would undo
        // the utimes call.
        const auto copy = [&](const char *uuid, double age) {
            const auto folder =
                env.paths.tempBase / (std::string(brevane::DatabaseCopier::kFolderPrefix) + uuid);
            AppStateEnv::write(folder / "chat.db", "copy");
            const double at = env.now.unixSeconds() - age;
            const timeval times[2] = {{static_cast<time_t>(at), 0}, {static_cast<time_t>(at), 0}};
            EXPECT_EQ(::utimes(folder.c_str(), times), 0);
            return folder;
        };
        // One hour to each side of the limit: 7 hours is swept, 5 hours stays.
        const auto old = copy("0F8C7D2E-5B1A-4C3D-9E8F-112233445566", 7 * 3600);
        const auto young = copy("1F8C7D2E-5B1A-4C3D-9E8F-112233445566", 5 * 3600);
        // The returned state is dropped at once, so the sweep has to be finished by the time this
        // statement ends.
        env.make(demo ? std::vector<std::string>{"--demo"} : std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(old));
        EXPECT_TRUE(fs::exists(young));
    }
}

// A group, a saved list or a completed item in the file counts as work already organised; a
// reminder alone does not. The --onboarding flag beats both that and a stored "completed", and
// changes memory only.
TEST(AppState, OnboardingIsMarkedDoneForAUserWhoAlreadyOrganisedWork) {
    struct Case {
        std::string name;
        std::string file;
        std::vector<std::string> flags;
        bool completedInMemory;
        bool fileRewritten;
    };
    const std::vector<Case> cases = {
        {"--onboarding with a completed profile",
         R"({"onboardingCompleted":true,"userName":"Ana"})",
         {"--onboarding"},
         false,
         false},
        {"a group", std::string(R"({"relationshipGroups":[)") + kGroup + "]}", {}, true, true},
        {"a saved list", std::string(R"({"savedSmartLists":[)") + kList + "]}", {}, true, true},
        {"a completed item", R"({"completedIDs":["reply-1"]})", {}, true, true},
        {"only a reminder", std::string(R"({"reminders":[)") + kReminder + "]}", {}, false, false},
        {"--onboarding wins over a group",
         std::string(R"({"relationshipGroups":[)") + kGroup + "]}",
         {"--onboarding"},
         false,
         false},
        {"demo mode writes nothing",
         std::string(R"({"relationshipGroups":[)") + kGroup + "]}",
         {"--demo"},
         true,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateEnv env;
        env.writeDecisions(c.file);
        auto state = env.make(c.flags);
        EXPECT_EQ(state->dispositions().onboardingCompleted, c.completedInMemory);
        const auto stored = readText(env.decisionsFile());
        // Comparing the whole text is enough to notice a save: a saved file holds all the
        // non-optional keys, and these short inputs do not.
        EXPECT_EQ(stored != c.file, c.fileRewritten);
        if (c.fileRewritten) {
            EXPECT_TRUE(nlohmann::json::parse(stored).at("onboardingCompleted").get<bool>());
        }
    }
}

// Refused as a whole, the file is moved aside at launch (so the window can say where) and no
// later save touches the kept copy.
TEST(AppState, UndecodableDecisionsStartEmptyAndAreKeptAside) {
    // One bad part refuses the whole file. In order: an array instead of an object, text that is
    // not JSON, a string where a boolean belongs, a reminder without createdAt, an accent that is
    // not known, and a category that is not known beside an accent that is.
    const std::vector<std::string> undecodable = {
        "[]",
        "not json",
        R"({"calendarEnabled":"yes"})",
        R"({"reminders":[{"id":"2F8C7D2E-5B1A-4C3D-9E8F-112233445566","handleID":"h","title":"t","dueAt":1.0}]})",
        R"({"relationshipGroups":[{"id":"0F8C7D2E-5B1A-4C3D-9E8F-112233445566","name":"F","symbol":"s",)"
        R"("accent":"purple","createdAt":1.0}]})",
        R"({"relationshipGroups":[{"id":"0F8C7D2E-5B1A-4C3D-9E8F-112233445566","name":"F","symbol":"s",)"
        R"("accent":"forest","category":"Talent","createdAt":1.0}]})",
    };
    for (const auto &file : undecodable) {
        SCOPED_TRACE(file);
        AppStateEnv env;
        env.writeDecisions(file);
        auto state = env.make();
        EXPECT_EQ(state->dispositions(), KivAppState::State{});
        const auto aside = env.filesStartingWith("work-decisions.json.unreadable-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(state->unreadableDecisionsCopy(), env.support() / aside.front());
        EXPECT_FALSE(fs::exists(env.decisionsFile()));
        // Saved twice because the cases differ: the first save finds no decisions file, the second
        // replaces the one just written. Neither may set anything aside again.
        state->saveDispositions();
        state->saveDispositions();
        EXPECT_EQ(env.filesStartingWith("work-decisions.json.unreadable-"), aside);
        EXPECT_EQ(readText(env.support() / aside.front()), file);
        EXPECT_NO_THROW(lumora::KivDispositionStore::decode(readText(env.decisionsFile())));
    }

    // The counterpart to the list above: an object with no keys is valid. It gives the same empty
    // state, but nothing is moved aside, neither at launch nor by the save.
    AppStateEnv empty;
    empty.writeDecisions("{}");
    auto state = empty.make();
    EXPECT_EQ(state->dispositions(), KivAppState::State{});
    EXPECT_EQ(state->unreadableDecisionsCopy(), std::nullopt);
    state->saveDispositions();
    EXPECT_TRUE(empty.filesStartingWith("work-decisions.json.unreadable-").empty());

    // A null for an optional key reads as if the key were absent and does not refuse the file.
    AppStateEnv nullName;
    nullName.writeDecisions(R"({"userName":null,"onboardingCompleted":true})");
    EXPECT_EQ(nullName.make()->dispositions().userName, std::nullopt);
}

TEST(AppState, SavedDecisionsArePrivateAndReadBackExactly) {
    AppStateEnv env;
    auto state = env.make();
    state->saveDispositions();
    const auto empty = nlohmann::ordered_json::parse(readText(env.decisionsFile()));
    // Optional values that are unset are left out rather than written as null. A new non-optional
    // field in the decisions changes this count.
    EXPECT_EQ(empty.size(), 17u); // the non-optional keys only
    struct stat info {};
    ASSERT_EQ(::stat(env.decisionsFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The folder is checked as well as the file: 0700 and 0600 leave group and others no access to
    // either.
    ASSERT_EQ(::stat(env.support().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    auto decisions = state->dispositions();
    // One of the dates has a fraction of a second, 762825600.123456, so the comparison at the end
    // fails if saving rounds dates to whole seconds or to fewer digits.
    decisions.reminders.push_back({"2F8C7D2E-5B1A-4C3D-9E8F-112233445566", "h", "Call",
                                   brevane::Date{762825600.0}, brevane::Date{762825600.123456},
                                   std::nullopt});
    decisions.userName = "Ana";
    state->setDispositions(decisions);
    state->saveDispositions();
    // A second state reads the file from disk, so equality here covers the encoder and the decoder
    // together.
    EXPECT_EQ(env.make()->dispositions(), decisions);
}

// Root is not held back by permission bits, so the body must run as another user for the chmod to
// make the save fail. It reports by number instead of by assertion: 10 means the setup failed, 1
// to 4 name the check that did, and a negative code means the user could not be changed.
TEST(AppState, AFailedSaveShowsTheFailureAndKeepsTheChange) {
    const int code = lumora::test::asNobodyWhenRoot([] {
        AppStateEnv env;
        auto state = env.make();
        state->setPhase(KivAppState::Ready{});
        // This save must come before the folder is locked: it creates the file that the last check
        // reads to see that the old decisions are still there.
        state->saveDispositions();
        // Declared after env, so it is destroyed before env on each return, the early ones
        // included.
        const lumora::test::WritableAgain writable{env.support()};
        // Mode 0500 still allows listing and reading, but no file can be created, renamed or
        // removed in the folder.
        if (::chmod(env.support().c_str(), 0500) != 0) return 10;
        auto decisions = state->dispositions();
        decisions.mutedHandles.insert("+15550100");
        state->setDispositions(decisions);
        state->saveDispositions();
        if (state->phaseValue() != KivAppState::Phase(KivAppState::Failed{KivAppState::kSaveFailedMessage}))
            return 1;
        if (state->phaseMessage().toStdString() != KivAppState::kSaveFailedMessage) return 2;
        // The change must survive in memory although the disk refused it, so that a later save can
        // still write it.
        if (!state->dispositions().mutedHandles.contains("+15550100")) return 3;
        if (readText(env.decisionsFile()).find("+15550100") != std::string::npos) return 4;
        return 0;
    });
    if (code < 0) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(code, 0);
}

TEST(AppState, AChangedTabClearsTheDetail) {
    AppStateEnv env;
    auto state = env.make({"--demo"});
    QSignalSpy detail(state.get(), &KivAppState::detailChanged);
    state->setDetail(KivAppState::PersonDetail{"+15550100"});
    // The state is already on the desk tab, so this is no change and the detail stays open.
    state->setTab(KivAppState::Tab::desk);
    EXPECT_TRUE(state->detail().has_value());
    EXPECT_EQ(state->detailKind(), QStringLiteral("person"));
    state->setTabName(QStringLiteral("agent"));
    EXPECT_EQ(state->tab(), KivAppState::Tab::agent);
    EXPECT_FALSE(state->detail().has_value());
    // One signal for opening the detail and one for clearing it; choosing the same tab sent none.
    EXPECT_EQ(detail.count(), 2);
    // A name that is no tab is ignored and the current tab stays.
    state->setTabName(QStringLiteral("nowhere"));
    EXPECT_EQ(state->tab(), KivAppState::Tab::agent);
}

TEST(AppState, HandsTheStoredIdentityToTelemetryAndCountsTheWatchList) {
    AppStateEnv env;
    env.writeDecisions(R"({"userEmail":"Ana@Example.com","onboardingCompleted":true})");
    // Written before the state is made, so the count of 2 below comes from what start-up reads.
    brevane::KivChecklist(env.support())
        .append({{env.now, "+15550100", "waiting on the contract", std::nullopt},
                 {env.now, "+15550101", "a visit next month", std::nullopt}});
    auto state = env.make();
    // The address reaches telemetry in lower case, although the stored one has capitals.
    EXPECT_EQ(env.pass.telemetry.userEmail(), "ana@example.com");
    EXPECT_EQ(env.pass.telemetry.userName(), std::nullopt);
    EXPECT_EQ(state->watchListCount(), 2);
    EXPECT_EQ(env.make({"--demo"})->watchListCount(), 0); // the demo's watch list is in memory only
}

TEST(AppState, DerivedViewsHearOfInputChangesAndOfTimePassing) {
    lumora::test::ScopedTimeZone zone("Europe/Berlin");
    AppStateEnv env;
    // The clock stands at 23:59:59.7, which leaves 0.3 seconds to midnight. With nothing snoozed,
    // midnight is the next moment the views can change.
    env.now = brevane::dates::localDate(2025, 3, 5, 23, 59, 59).adding(0.7);
    auto state = env.make({"--demo"});
    const auto midnight = brevane::dates::localDate(2025, 3, 6);
    EXPECT_EQ(state->nextDerivedViewsChange(), midnight);

    QSignalSpy derived(state.get(), &KivAppState::derivedViewsChanged);
    auto decisions = state->dispositions();
    // This ends at 23:59:59.9, ahead of midnight, and so becomes the next change. The one below
    // ended 5 seconds ago and must not be picked, though it is the earlier of the two.
    decisions.snoozedUntil["reply-1"] = env.now.adding(0.2);
    decisions.snoozedUntil["reply-2"] = env.now.adding(-5); // already over
    state->setDispositions(decisions);
    // Both snoozes arrive in one call, and that sends one signal.
    EXPECT_EQ(derived.count(), 1);
    EXPECT_EQ(state->nextDerivedViewsChange(), env.now.adding(0.2));
    state->setRelationshipFilterLabel(QStringLiteral("Needs you"));
    state->setRelationshipFilterLabel(QStringLiteral("needs you")); // not a label: no change
    EXPECT_EQ(state->relationshipFilter(), KivAppState::RelationshipFilter::needsYou);
    // Only the first label counted; the one in the wrong case neither changed the filter nor sent
    // a signal.
    EXPECT_EQ(derived.count(), 2);
    // The snooze's end comes from the timer alone.
    EXPECT_TRUE(derived.wait(2000));
    // Exactly one more signal: 1 for the decisions, 1 for the filter and 1 for the end of the
    // snooze.
    EXPECT_EQ(derived.count(), 3);
}

} // namespace
