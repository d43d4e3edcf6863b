// The world guess (fake classifier, fake relay), the saved profile, and the starter lists over a
// fake assignment service.
#include "tests/LumoraKivApp/state/WorkPassTestEnv.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace lumora::test;
using Category = brevane::KivRelationshipClassifier::Category;
using Suggestion = brevane::KivRelationshipClassifier::Suggestion;
using Assignment = lumora::KivStarterListService::Assignment;

// Ignores the threads and the date it is given and returns one suggestion per entry of
// `categories`, so a test fixes the vote behind the local guess directly.
class FakeClassifier final : public lumora::KivRelationshipClassifierService {
  public:
    std::vector<Suggestion> suggestions(const std::vector<brevane::ContactThread> &,
                                        brevane::Date) const override {
        std::vector<Suggestion> out;
        // The index goes into both the id and the number, so entries stay distinct when a category
        // repeats: entry 2 is "s2" with "+15552050002".
        for (std::size_t i = 0; i < categories.size(); ++i)
            out.push_back({"s" + std::to_string(i),
                           "+1555205000" + std::to_string(i),
                           std::nullopt,
                           categories[i],
                           {},
                           1});
        return out;
    }
    std::vector<Category> categories;
};

// Records the list names and the world of each call and hands back `answer` whatever the
// arguments, so a test can check what was asked apart from what the state does with the reply.
class FakeStarterLists final : public lumora::KivStarterListService {
  public:
    std::vector<Assignment> assign(const std::vector<std::string> &slices,
                                   const std::optional<std::string> &world, lumora::SharedThreads,
                                   const lumora::Names &, std::stop_token) override {
        // Guards the recordings and the answer in case `assign` runs on another thread than the
        // test's. The tests take no lock themselves: they set `answer` before the fill starts and
        // read what a fill recorded once it has ended.
        const std::lock_guard lock(mutex);
        calls.push_back(slices);
        worlds.push_back(world);
        return answer;
    }
    std::mutex mutex;
    std::vector<std::vector<std::string>> calls;
    std::vector<std::optional<std::string>> worlds;
    std::vector<Assignment> answer;
};

// Both fakes go to the state as raw pointers. They are declared before `state`, so the state is
// destroyed first and the pointers stay valid through its destructor; moving `state` above them
// would break that.
struct ProfileFixture {
    explicit ProfileFixture(AppStateEnv &env, lumora::KivPassServices *services = nullptr) {
        auto neighbours = env.standIns.neighbours();
        neighbours.classifier = &classifier;
        neighbours.starterLists = &starter;
        state = makeWithServices(env, services ? *services : env.pass.services, std::move(neighbours));
    }
    FakeClassifier classifier;
    FakeStarterLists starter;
    std::unique_ptr<KivAppState> state;
};

// Spells counts out as single entries in the order given: three talent and two media become
// talent, talent, talent, media, media. A count must not be negative, as the cast would turn it
// into a huge length.
std::vector<Category> repeated(std::initializer_list<std::pair<Category, int>> counts) {
    std::vector<Category> out;
    for (const auto &[category, n] : counts)
        out.insert(out.end(), static_cast<std::size_t>(n), category);
    return out;
}

} // namespace

// A category needs three votes as well as a majority. Two of two is too few, three of five gives
// talent, and two of five is no majority. Four of five for business meets both conditions and
// still gives no guess.
TEST(AppStateWorld, TheLocalGuessNeedsAMajorityOfThreeOrMore) {
    struct Case {
        const char *name;
        std::vector<Category> categories;
        std::optional<std::string> guess;
    };
    const Case cases[] = {
        {"two talent", repeated({{Category::talent, 2}}), std::nullopt},
        {"three talent, two media", repeated({{Category::talent, 3}, {Category::media, 2}}), "talent"},
        {"two, two and one", repeated({{Category::talent, 2}, {Category::sports, 2}, {Category::media, 1}}),
         std::nullopt},
        {"a business majority", repeated({{Category::business, 4}, {Category::talent, 1}}), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateEnv env;
        // With these services no model classification starts, as the last check confirms, so the
        // guess can come from the local vote alone.
        PassEnv unconfigured(nullptr);
        ProfileFixture f(env, &unconfigured.services);
        f.classifier.categories = c.categories;
        f.state->classifyWorld();
        EXPECT_EQ(f.state->guessedWorld(), c.guess);
        EXPECT_FALSE(f.state->worldClassificationStarted());
    }
}

// Each answer is judged against a local guess of talent: an accepted one shows as media or law, a
// refused one leaves talent and no signal. "Media" with a capital is refused, and so is
// `confident` given as text. A signal of 121 characters is dropped by itself while its world, law,
// still counts.
TEST(AppStateWorld, TheModelGuessReplacesTheLocalOneOnlyWhenConfidentAndKnown) {
    const std::string longSignal(121, 's');
    struct Case {
        const char *name;
        std::string answer;
        std::optional<std::string> world, signal;
    };
    const Case cases[] = {
        {"fenced answer", "```json\n{\"world\":\"media\",\"confident\":true,\"signal\":\"Press talk.\"}\n```",
         "media", "Press talk."},
        {"capitalised world", R"({"world":"Media","confident":true,"signal":"x"})", "talent", std::nullopt},
        {"not confident", R"({"world":"media","confident":false,"signal":"x"})", "talent", std::nullopt},
        {"a signal too long", R"({"world":"law","confident":true,"signal":")" + longSignal + "\"}", "law",
         std::nullopt},
        {"confident as text", R"({"world":"law","confident":"true"})", "talent", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateEnv env;
        env.relay.script("/v1/chat", textReply(c.answer));
        ProfileFixture f(env);
        f.classifier.categories = repeated({{Category::talent, 3}});
        f.state->setThreads({thread("+15552060001", env.now, 2, 2, 1, "+1 555 206 0001")});
        f.state->classifyWorld();
        ASSERT_TRUE(f.state->worldClassificationStarted());
        // The first wait shows that a request reached the fake relay, the second that the call has
        // ended. Reading the guess between the two could still find the local one.
        ASSERT_TRUE(processUntil([&] { return !chatRequests(env.relay, "grouping").empty(); }));
        ASSERT_TRUE(processUntil([&] { return !AppStateAccess::isWorldCallOut(*f.state); }));
        EXPECT_EQ(f.state->guessedWorld(), c.world);
        EXPECT_EQ(f.state->worldSignal(), c.signal);
    }
}

TEST(AppStateWorld, OneRequestPerLaunchWithSafeNames) {
    AppStateEnv env;
    env.relay.script("/v1/chat", FakeReply::withStatus(500, "down"));
    ProfileFixture f(env);
    brevane::ContactThread longOne = thread("+15552060002", env.now, 1, 0, 1, "Dana Row");
    longOne.messages[0].text = std::string(200, 'a');
    f.state->setThreads({thread("+15552060001", env.now, 2, 2, 1, "+1 555 206 0001"), longOne});
    f.state->classifyWorld();
    ASSERT_TRUE(processUntil([&] { return !chatRequests(env.relay, "grouping").empty(); }));
    // Called again once the first request is out, this must not send another: the count below
    // stays at one although the relay answers with status 500.
    f.state->classifyWorld();
    ASSERT_TRUE(processUntil([&] { return !AppStateAccess::isWorldCallOut(*f.state); }));

    const auto requests = chatRequests(env.relay, "grouping");
    ASSERT_EQ(requests.size(), 1u);
    const auto body = requests[0].json();
    EXPECT_EQ(body.at("max_tokens"), 1500);
    EXPECT_EQ(body.at("model"), "anthropic");
    const auto user = body.at("messages")[0].at("content")[0].at("text").get<std::string>();
    // A contact whose name is just the number appears as three bullets and its last four digits,
    // so the full number stays out of the request. Sample texts are joined with " | ", and the
    // message of 200 letters is cut to 90.
    EXPECT_EQ(user, "- \u2022\u2022\u2022 0001: hi | hi | hi\n- Dana Row: " + std::string(90, 'a'));
}

// Both outer fields are trimmed before they are stored. The email keeps its capitals in the file
// but is lowered for telemetry, and a blank name reaches telemetry as no name at all, not as an
// empty one.
TEST(AppStateProfile, ABlankNameIsStoredEmptyAndHandedToTheUsageEvents) {
    AppStateEnv env;
    ProfileFixture f(env);
    f.state->saveProfile("  \n", " Ada@Example.com ", "media");
    const auto stored = nlohmann::json::parse(readText(env.decisionsFile()));
    EXPECT_EQ(stored.at("userName"), "");
    EXPECT_EQ(stored.at("userEmail"), "Ada@Example.com");
    EXPECT_EQ(stored.at("userWorld"), "media");
    EXPECT_FALSE(env.pass.telemetry.userName());
    EXPECT_EQ(env.pass.telemetry.userEmail(), "ada@example.com");

    // Saving without a world clears the "media" stored by the first save; it does not mean "leave
    // unchanged".
    f.state->saveProfile("Ada", "", std::nullopt);
    EXPECT_EQ(env.pass.telemetry.userName(), "Ada");
    EXPECT_FALSE(lumora::KivDispositionStore::decode(readText(env.decisionsFile())).userWorld);
}

TEST(AppStateStarterLists, ExistingNamesAreKeptAndTheFillFilesByExactName) {
    AppStateEnv env;
    ProfileFixture f(env);
    f.state->createGroup("Clients", "person.2", lumora::KivGroupAccent::forest);
    const std::string kept = "+15552070003";
    auto d = f.state->dispositions();
    d.primaryGroupByHandle[kept] = f.state->relationshipGroups()[0].id;
    f.state->setDispositions(d);
    f.state->setThreads({thread("+15552070001", env.now, 2, 2)});
    // The first answer for a person wins, so the first number ends in Colleagues although Clients
    // follows. "clients" differs in case from the list's name and files no one. `kept` is already
    // in Clients and is not moved.
    f.starter.answer = {{"+15552070001", "Colleagues"},
                        {"+15552070001", "Clients"},
                        {"+15552070002", "clients"},
                        {kept, "Colleagues"}};

    f.state->createStarterLists({{"Clients", "star", lumora::KivGroupAccent::forest},
                                 {"Colleagues", "briefcase", lumora::KivGroupAccent::forest}});
    EXPECT_TRUE(f.state->isFillingStarterLists());
    ASSERT_TRUE(processUntil([&] { return !f.state->isFillingStarterLists(); }));

    const auto groups = f.state->relationshipGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].name, "Colleagues");
    ASSERT_EQ(f.starter.calls.size(), 1u);
    EXPECT_EQ(f.starter.calls[0], (std::vector<std::string>{"Clients", "Colleagues"}));
    const auto &filed = f.state->dispositions().primaryGroupByHandle;
    EXPECT_EQ(filed.at("+15552070001"), groups[1].id);
    EXPECT_FALSE(filed.contains("+15552070002"));
    EXPECT_EQ(filed.at(kept), groups[0].id);
    EXPECT_EQ(lumora::KivDispositionStore::decode(readText(env.decisionsFile())).primaryGroupByHandle, filed);
}

TEST(AppStateStarterLists, AFillBeforeAnyThreadWaitsAndNoAssignmentWritesNothing) {
    AppStateEnv env;
    ProfileFixture f(env);
    auto d = f.state->dispositions();
    // The list is put straight into the decisions, so the request below finds "Clients" present
    // and has nothing to create. The last check relies on `setDispositions` not writing the file
    // either.
    d.relationshipGroups.push_back(
        {brevane::makeUUID(), "Clients", "star", lumora::KivGroupAccent::forest, std::nullopt, env.now});
    d.userWorld = "talent";
    f.state->setDispositions(d);

    f.state->createStarterLists({{"Clients", "star", lumora::KivGroupAccent::forest}});
    // A fill that waits for threads already counts as filling, though the service has not been
    // asked yet.
    EXPECT_TRUE(f.state->isFillingStarterLists());
    EXPECT_TRUE(f.state->pendingStarterFill());
    EXPECT_TRUE(f.starter.calls.empty());

    f.state->setThreads({thread("+15552070001", env.now, 2, 2)});
    f.state->maybeFillStarterLists();
    ASSERT_TRUE(processUntil([&] { return !f.state->isFillingStarterLists(); }));
    ASSERT_EQ(f.starter.calls.size(), 1u);
    EXPECT_EQ(f.starter.worlds[0], "talent");
    // `answer` was left empty, so the fill ends with nobody to file and must not create the
    // decisions file.
    EXPECT_FALSE(std::filesystem::exists(env.decisionsFile()));
}
