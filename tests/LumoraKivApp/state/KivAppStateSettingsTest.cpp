// Settings kept in the decisions (morning brief, calendar, draft edits), the corpus figures of
// the onboarding ticker, and the WhatsApp status read off the main thread.
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

#include "LumoraKivApp/platform/IcsCalendarBackend.hpp"
#include "LumoraKivApp/platform/UserDefaults.hpp"
#include "LumoraKivApp/reminders/KivCalendarStore.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/sources/SourceID.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using lumora::test::AppStateEnv;
using lumora::test::readText;
using Status = KivAppState::WhatsAppIntegrationStatus;

// The brief is decoded from the file on disk, so these checks fail if a change reached memory but
// was not saved.
std::optional<brevane::KivPhoneProactive::MorningBrief> storedBrief(const AppStateEnv &env) {
    return lumora::KivDispositionStore::decode(readText(env.decisionsFile())).morningBrief;
}

// Each setter call changes what it is given and keeps the rest. The first creates the brief with
// 480 and false as defaults, the next turns the third field on and leaves 480, the last changes
// the switch and the time. The sent day comes through both later calls.
TEST(AppStateSettings, MorningBriefKeepsWhatIsNotGivenAndMarksTheDaySent) {
    lumora::test::ScopedTimeZone zone("America/New_York");
    AppStateEnv env;
    auto state = env.make();
    state->markMorningBriefSent(brevane::dates::localDate(2025, 3, 5, 7));
    EXPECT_FALSE(std::filesystem::exists(env.decisionsFile())); // no setting yet: nothing written

    state->setMorningBrief(true);
    EXPECT_EQ(storedBrief(env), (brevane::KivPhoneProactive::MorningBrief{true, 480, false, std::nullopt}));
    // 23:30 in New York is already 6 March in UTC. The stored "2025-3-5" therefore proves that the
    // day is taken in local time. The key has no leading zeros, and a comparison with a padded
    // date would not match.
    state->markMorningBriefSent(brevane::dates::localDate(2025, 3, 5, 23, 30));
    state->setMorningBrief(true, std::nullopt, true);
    state->setMorningBrief(false, 420);
    const brevane::KivPhoneProactive::MorningBrief expected{false, 420, true, "2025-3-5"};
    EXPECT_EQ(state->dispositions().morningBrief, expected);
    EXPECT_EQ(storedBrief(env), expected);
}

class FakeCalendar final : public lumora::KivCalendarService {
  public:
    void bootstrap(bool enabled, const std::optional<std::set<std::string>> &ids) override {
        bootstrapped = std::pair(enabled, ids);
    }
    void setOnChange(ChangeHandler h) override { handler = std::move(h); }
    std::vector<std::string> availabilityLines(brevane::Date) const override { return {}; }

    // Empty means that bootstrap was not called, which is different from being called with the
    // switch off. The demo check at the end of the next test needs that difference.
    std::optional<std::pair<bool, std::optional<std::set<std::string>>>> bootstrapped;
    // The fake keeps the handler after the state is gone, so a test can call it late.
    ChangeHandler handler;
};

// Every change from the store is saved, but an event goes out only if the on/off switch differs
// from the saved one. Three changes are made here and two of them move the switch, hence two
// events.
TEST(AppStateSettings, CalendarChangesAreSavedAndAnnouncedOnlyWhenTheSwitchMoves) {
    AppStateEnv env;
    env.writeDecisions(
        R"({"calendarEnabled":true,"calendarSelectedIDs":["work"],"onboardingCompleted":true})");
    // Declared outside the block so that it outlives the state, which the late call after the
    // block depends on.
    FakeCalendar calendar;
    {
        auto state = env.make();
        state->attachCalendar(calendar);
        EXPECT_EQ(state->calendar(), &calendar);
        ASSERT_TRUE(calendar.bootstrapped);
        // The saved switch and selection go to the store on attaching, so it starts from what the
        // user had before.
        EXPECT_EQ(*calendar.bootstrapped, std::pair(true, std::optional(std::set<std::string>{"work"})));

        calendar.handler(true, {"work", "home"}); // the same switch, other calendars
        EXPECT_EQ(lumora::KivDispositionStore::decode(readText(env.decisionsFile())).calendarSelectedIDs,
                  (std::set<std::string>{"home", "work"}));
        EXPECT_TRUE(env.events().empty());
        calendar.handler(false, {});
        EXPECT_FALSE(state->dispositions().calendarEnabled);
        // An empty set is a selection with nothing in it. It must be kept apart from a missing
        // value, which would mean that no selection was stored.
        EXPECT_EQ(state->dispositions().calendarSelectedIDs, std::set<std::string>{}); // present, empty
        calendar.handler(true, {"work"});
        // Posts run side by side, so they may arrive in either order.
        auto events = env.events();
        std::sort(events.begin(), events.end());
        EXPECT_EQ(events, (std::vector<std::string>{"kiv_calendar:connected", "kiv_calendar:disconnected"}));
    }
    // The handler must notice that its state no longer exists. The file still says enabled, from
    // the last change inside the block, which shows that this call wrote nothing.
    calendar.handler(false, {}); // the state is gone: nothing happens
    EXPECT_TRUE(lumora::KivDispositionStore::decode(readText(env.decisionsFile())).calendarEnabled);

    FakeCalendar demoCalendar;
    env.make({"--demo"})->attachCalendar(demoCalendar);
    EXPECT_FALSE(demoCalendar.bootstrapped); // the demo never starts the store
}

// A selection the user made, "all off" included, is theirs: neither a new calendar file nor the
// folder going away and coming back (seen by the 4 s re-check, since the watch on a removed folder
// is gone) switches the defaults back on, in the running store or after a restart.
TEST(AppStateSettings, ChosenCalendarsStayChosenThroughAChangeAndARestart) {
    namespace fs = std::filesystem;
    using Ids = std::set<std::string>;
    using CalendarStatus = KivCalendarStore::Status;
    using StoredIds = std::function<std::optional<Ids>()>;
    // All three conditions are needed together: while a read is running, status and choices can
    // still be those of the read before. The result is returned so that the caller can stop the
    // test if the wait runs out.
    const auto settledAt = [](const KivCalendarStore &store, CalendarStatus status, std::size_t calendars) {
        return lumora::test::processUntil([&] {
            return !store.isReading() && store.status() == status && store.choices().size() == calendars;
        });
    };
    using Change = std::function<void(const fs::path &folder, KivCalendarStore &store, const Ids &kept,
                                      const StoredIds &stored)>;
    // No recheck is asked for here, so the store has to notice the new file by itself. A file at
    // the top of the folder is a calendar of its own, as "work.ics" is, which makes four out of
    // three.
    const Change newFile = [](const fs::path &folder, KivCalendarStore &, const Ids &, const StoredIds &) {
        lumora::test::writeText(folder / "new.ics", readText(folder / "family/dinner.ics"));
    };
    // The store must be seen with no calendars before the folder returns. Without that wait the
    // absence could pass unnoticed and the case would prove nothing. A failed ASSERT in here
    // leaves the lambda, not the test.
    const Change removedAndBack = [&](const fs::path &folder, KivCalendarStore &store, const Ids &kept,
                                      const StoredIds &stored) {
        const fs::path aside = folder.parent_path() / "aside";
        fs::rename(folder, aside);
        // Asking for the check directly saves waiting for the store's own timer.
        store.recheck();
        ASSERT_TRUE(settledAt(store, CalendarStatus::NoAccounts, 0));
        EXPECT_EQ(store.selectedIDs(), kept); // held for the calendars' return
        EXPECT_EQ(stored(), kept);
        fs::rename(aside, folder);
        store.recheck();
    };
    struct Case {
        const char *name;
        Ids kept; // what the user leaves on
        Change change;
        std::size_t calendars; // listed once the change has landed
    };
    const Case cases[] = {
        {"all off, a new calendar file", {}, newFile, 4},
        {"all off, the folder removed and put back", {}, removedAndBack, 3},
        {"one on, the folder removed and put back", {"family"}, removedAndBack, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateEnv env;
        const fs::path folder = env.dir / "calendars";
        // A fresh copy for each case, because the changes rename the folder or add to it and must
        // not touch the shared fixture.
        fs::copy(lumora::test::fixturePath("calendar/basic"), folder, fs::copy_options::recursive);
        // The defaults and the backend live outside the inner block, so they carry over to the
        // second store, which plays the restart.
        lumora::UserDefaults defaults{env.dir / "defaults.json"};
        lumora::IcsCalendarBackend backend{defaults, {}};
        auto stored = [&] { return lumora::KivDispositionStore::decode(readText(env.decisionsFile())); };
        {
            // The store is declared before the state and so is destroyed after it, and the state
            // has no chance to use a store that is gone.
            KivCalendarStore store{backend};
            auto state = env.make();
            state->attachCalendar(store);
            store.connectCalendar();
            store.chooseFolder(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
            ASSERT_TRUE(settledAt(store, CalendarStatus::Connected, 3));
            // Before the user touches anything, two of the three calendars are on by default and
            // the selection is marked as not chosen. This is the state that a later change must
            // not fall back to.
            EXPECT_EQ(stored().calendarSelectedIDs, (Ids{"family", "work.ics"}));
            EXPECT_FALSE(stored().calendarSelectionChosen);
            // Both defaults are set explicitly. For the "family" case the first call changes
            // nothing and the second turns "work.ics" off. With an empty set both go off, and that
            // must count as a choice too.
            for (const std::string id : {"family", "work.ics"})
                store.setCalendar(id, c.kept.contains(id));
            EXPECT_EQ(stored().calendarSelectedIDs, c.kept);
            EXPECT_TRUE(stored().calendarSelectionChosen);

            // The change reads the selection through a callback, so it can look at the file in the
            // middle, while the folder is away.
            c.change(folder, store, c.kept, [&] { return stored().calendarSelectedIDs; });
            ASSERT_TRUE(settledAt(store, CalendarStatus::Connected, c.calendars));
            EXPECT_EQ(store.selectedIDs(), c.kept);
            EXPECT_EQ(stored().calendarSelectedIDs, c.kept);
            EXPECT_TRUE(stored().calendarSelectionChosen);
            if (c.kept.empty()) {
                EXPECT_TRUE(state->calendar()->availabilityLines(env.now).empty());
            }
        }
        // Nothing connects or picks a folder this time. The store has to come back connected from
        // what was saved, with the same calendars on.
        KivCalendarStore store{backend};
        auto state = env.make();
        state->attachCalendar(store);
        ASSERT_TRUE(settledAt(store, CalendarStatus::Connected, c.calendars));
        EXPECT_EQ(store.selectedIDs(), c.kept);
        EXPECT_TRUE(stored().calendarSelectionChosen);
    }
}

// An empty list of dates gives a thread without messages, which the corpus figures still count as
// a person.
brevane::ContactThread datedThread(const std::string &handle, std::vector<brevane::Date> dates) {
    brevane::ContactThread t{handle, std::nullopt, std::nullopt, {}};
    for (const auto date : dates)
        t.messages.push_back({date, false, "hi", true});
    return t;
}

// The figures are people, messages and whole years back to the oldest message. The thread without
// messages counts as a person, so the second call gives 3 people and 2 + 0 + 1 = 3 messages. March
// 2022 to May 2025 is three years and two months, which is rounded down to 3.
TEST(AppStateSettings, CorpusStatsCountPeopleMessagesAndWholeYears) {
    lumora::test::ScopedTimeZone zone("Europe/Berlin");
    AppStateEnv env;
    env.now = brevane::dates::localDate(2025, 5, 10, 12);
    auto state = env.make({"--demo"});
    // Without a single message the years are already 1, so the lower limit holds for an empty
    // corpus too.
    EXPECT_EQ(state->corpusStats(), (KivAppState::CorpusStats{0, 0, 1}));

    const auto threeYearsTwoMonths = brevane::dates::localDate(2022, 3, 10, 12);
    // One second after noon makes the span a second short of four years. Rounding to the nearest
    // year would give 4.
    const auto justUnderFour = brevane::dates::localDate(2021, 5, 10, 12, 0, 1);
    state->setThreads({datedThread("a", {threeYearsTwoMonths, env.now}), datedThread("b", {}),
                       datedThread("c", {env.now})});
    EXPECT_EQ(state->corpusStats(), (KivAppState::CorpusStats{3, 3, 3}));
    state->setThreads({datedThread("a", {justUnderFour})});
    EXPECT_EQ(state->corpusStats().years, 3);
    state->setThreads({datedThread("a", {env.now.adding(-86400)})});
    EXPECT_EQ(state->corpusStats().years, 1); // under a year still counts as one
}

// A revision is filed when the sent text really differs from the draft. "Thanks!\n" and "  Thanks!
// " are equal once trimmed, so the first call leaves neither an entry nor a file.
TEST(AppStateSettings, DraftRevisionsAreFiledAndSaved) {
    AppStateEnv env;
    auto state = env.make();
    state->recordDraftRevision("+15550100", " Thank her ", "Thanks!\n", "  Thanks!  ");
    EXPECT_TRUE(state->dispositions().draftRevisions.empty());
    EXPECT_FALSE(std::filesystem::exists(env.decisionsFile()));
    state->recordDraftRevision("+15550100", " Thank her ", "Thanks!", "Thank you so much!");
    ASSERT_EQ(state->dispositions().draftRevisions.size(), 1u);
    const auto &revision = state->dispositions().draftRevisions.front();
    EXPECT_EQ(revision.goal, "Thank her");
    EXPECT_EQ(revision.createdAt, env.now);
    EXPECT_TRUE(brevane::isUUID(revision.id));
    EXPECT_EQ(lumora::KivDispositionStore::decode(readText(env.decisionsFile())).draftRevisions,
              state->dispositions().draftRevisions);
}

// The rules apply in order: the demo is off whatever else exists, then a missing container means
// not installed even if the corpus has the source enabled, and after that the corpus decides. A
// corpus that is missing or can't be opened reads as off, not as an error.
TEST(AppStateWhatsApp, StatusFollowsTheDemoTheContainerAndTheCorpus) {
    struct Case {
        const char *name;
        std::vector<std::string> flags;
        bool installed;
        std::optional<bool> corpusWhatsApp; // none: no readable corpus
        bool garbageCorpus;
        Status expected;
    };
    const Case cases[] = {
        {"demo", {"--demo"}, true, true, false, Status::off},
        {"not installed", {}, false, true, false, Status::notInstalled},
        {"enabled in the corpus", {}, true, true, false, Status::on},
        {"not enabled in the corpus", {}, true, false, false, Status::off},
        {"no corpus", {}, true, std::nullopt, false, Status::off},
        {"a corpus that cannot be opened", {}, true, std::nullopt, true, Status::off},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateEnv env;
        // An empty file is enough: being installed is judged by what lies in the container, not by
        // a readable database.
        if (c.installed) AppStateEnv::write(env.paths.whatsappContainer / "ChatStorage.sqlite", "");
        const auto archive = brevane::MessageCorpus::defaultArchiveURL(env.paths);
        // The corpus is written and closed within this block, before the state is made, so the
        // background read doesn't meet a database that is still being set up.
        if (c.corpusWhatsApp) {
            brevane::MessageCorpus corpus(archive.string());
            corpus.setSource(brevane::SourceID::whatsapp, *c.corpusWhatsApp);
        }
        if (c.garbageCorpus) AppStateEnv::write(archive, "this is not a database");
        auto state = env.make(c.flags);
        // The read runs off the main thread, so events have to be processed until it ends. Asking
        // for the status earlier could return a value from before the result arrived.
        ASSERT_TRUE(lumora::test::processUntil([&] { return !state->isReadingWhatsAppStatus(); }));
        EXPECT_EQ(state->whatsappStatus(), c.expected);
        // Looking up the status must not create the archive: it exists afterwards only in the
        // cases where the test itself put it there.
        EXPECT_EQ(std::filesystem::exists(archive), c.corpusWhatsApp.has_value() || c.garbageCorpus);
    }
}

} // namespace
