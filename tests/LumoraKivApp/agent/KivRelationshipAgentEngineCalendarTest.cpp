/*
 * Runs the engine's events and free_slots tools over a calendar store that reads a folder of
 * fixture calendars. The store reads on a worker, StoreCalendar hands what has landed to the
 * engine, and a call returns a status line, the handles of the person asked for and the text for
 * the model. The environment must therefore wait for the read to end before a tool runs, or the
 * tools would find no events. A table covers limits, directions, people and days, and further
 * tests cover open windows and the replies without a calendar.
 */
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "tests/support/AgentWorkspace.hpp"

#include "LumoraKivApp/platform/IcsCalendarBackend.hpp"
#include "LumoraKivApp/reminders/KivCalendarStore.hpp"

#include "Brevane/foundation/Text.hpp"

#include <QTest>

#include <chrono>
#include <gtest/gtest.h>

namespace {

using Engine = KivRelationshipAgentEngine;
using lumora::test::AgentWorkspace;
using lumora::test::toolUse;

// The handles that a search for Ann Lee and for Bob Stone is expected to report.
const std::string kAnnCalendar = "+15551230001";
const std::string kBobCalendar = "bob@example.com";

// The application's calendar store as the tools see it.
class StoreCalendar final : public KivAgentCalendar {
  public:
    // Keeps only a reference, so the store has to outlive this object.
    explicit StoreCalendar(const KivCalendarStore &store) : m_store(store) {}
    bool isConnected() const override {
        // A connected store with no calendar selected counts as not connected, so the tools say so
        // instead of reporting an empty calendar.
        return m_store.status() == KivCalendarStore::Status::Connected && !m_store.selectedIDs().empty();
    }
    std::vector<brevane::KivCalendar::Event> events(brevane::Date from, brevane::Date to) const override {
        return m_store.events(from, to);
    }

  private:
    const KivCalendarStore &m_store;
};

// The workspace (now 2025-03-05T00:00:00Z) and a store over the meetings fixture.
struct CalendarEnv {
    // The order matters: defaults, backend, store and calendar each take the one before by
    // reference. They are destroyed in reverse, with the engine first.
    AgentWorkspace workspace;
    lumora::UserDefaults defaults{workspace.env.dir / "defaults.json"};
    lumora::IcsCalendarBackend backend{defaults, {}};
    KivCalendarStore store{backend};
    StoreCalendar calendar{store};
    Engine engine{[this] { return workspace.now(); }};

    explicit CalendarEnv(bool switchedOn = true) {
        // The folder has to be set before bootstrap, which starts the read.
        backend.setFolder(lumora::test::fixturePath("calendar/agent"));
        store.bootstrap(switchedOn, std::nullopt);
        // The store reads the files on a worker; the tools read what has landed.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !store.isReading(); }, 5000));
        engine.attachCalendar(calendar);
    }

    Engine::ToolExecution run(const std::string &tool, const std::string &input) {
        return engine.execute(toolUse(tool, input), workspace.state(), "", {}, true);
    }
};

std::vector<std::string> lines(const std::string &content) { return brevane::text::split(content, "\n"); }

TEST(CalendarTools, Events) {
    CalendarEnv env;
    struct Case {
        std::string input;
        std::string status;
        std::set<std::string> handles;
        std::vector<std::string> titles; // in order, when not too many to name
    };
    // The limit is 20 by default and is held between 1 and 60, so 0 gives one event and 100 gives
    // 60. The direction is case-sensitive: "Past" reads as upcoming, while "past" lists the two
    // earlier events. A lone "e" names no contact and so gives no handle, and an end before the
    // start finds nothing.
    const std::vector<Case> cases{
        {"{}", "Read 20 calendar events", {}, {}},
        {R"({"direction":"Past"})", "Read 20 calendar events", {}, {}},
        {R"({"limit":0})", "Read 1 calendar events", {}, {"Contract call"}},
        {R"({"limit":100})", "Read 60 calendar events", {}, {}},
        {R"({"direction":"past"})", "Read 2 calendar events", {}, {"Board prep", "Old lunch"}},
        {R"({"person":"bob stone"})",
         "Read 1 calendar events with Bob Stone",
         {kBobCalendar},
         {"Contract call"}},
        {R"({"person":"Ann Lee"})", "Checked the calendar for Ann Lee", {kAnnCalendar}, {}},
        {R"({"person":"e"})", "Looked for e on the calendar", {}, {}},
        {R"({"start":"2025-03-06","end":"2025-03-05"})", "Checked the calendar", {}, {}},
        // Upcoming with a start day in the past lists that day too.
        {R"({"start":"2025-03-04","end":"2025-03-04"})", "Read 1 calendar events", {}, {"Board prep"}},
    };
    for (const auto &c : cases) {
        const auto execution = env.run("events", c.input);
        SCOPED_TRACE(c.input);
        EXPECT_EQ(execution.status, c.status);
        EXPECT_EQ(execution.handles, c.handles);
        const auto got = lines(execution.content);
        // A search that finds nothing still names the person in its status and handles, and the
        // text tells the model plainly that nothing matched.
        if (c.status.rfind("Checked", 0) == 0) {
            EXPECT_EQ(execution.content, "No matching events in that range.");
        }
        if (c.titles.empty()) continue;
        // One heading and then one line per event, so event i stands on line i + 1.
        ASSERT_EQ(got.size(), c.titles.size() + 1);
        EXPECT_EQ(got[0], "CALENDAR EVENTS — ground truth from the user's connected calendars:");
        for (std::size_t i = 0; i < c.titles.size(); ++i)
            EXPECT_NE(got[i + 1].find(c.titles[i]), std::string::npos) << got[i + 1];
    }
    const auto first = env.run("events", R"({"limit":1})").content.text();
    EXPECT_NE(first.find("Contract call"), std::string::npos) << first;
    EXPECT_NE(first.find(" (with Bob Stone)"), std::string::npos) << first;
}

TEST(CalendarTools, FreeSlots) {
    CalendarEnv env;
    const auto one = env.run("free_slots", R"({"start":"2025-03-10","end":"2025-03-10"})");
    EXPECT_EQ(one.status, "Found 1 open windows");
    ASSERT_EQ(lines(one.content).size(), 2u);
    EXPECT_EQ(lines(one.content)[0],
              "MY REAL OPEN WINDOWS (9:00–18:00 local, 45+ minutes). Never offer a time not listed:");

    // The end lies thousands of years away. The tool must stop after 60 days and say so in its
    // last line, and the time check fails if it walks the whole range.
    const auto started = std::chrono::steady_clock::now();
    const auto far = env.run("free_slots", R"({"end":"9999-12-31"})");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(lines(far.content).back(), "Only the first 60 days are listed.");
    EXPECT_EQ(far.status.text().rfind("Found ", 0), 0u);
}

// An engine that never had a calendar attached and one whose store is switched off must give the
// same status and the same hint to the user.
TEST(CalendarTools, NotConnected) {
    AgentWorkspace workspace;
    const Engine unattached([&] { return workspace.now(); });
    CalendarEnv switchedOff(false);
    for (const std::string tool : {"events", "free_slots"}) {
        for (const auto &execution :
             {unattached.execute(toolUse(tool, "{}"), workspace.state(), "", {}, true),
              switchedOff.run(tool, "{}")}) {
            EXPECT_EQ(execution.status, "Calendar isn't connected") << tool;
            EXPECT_EQ(execution.content,
                      "No calendar is connected. The user can connect one in Settings → Integrations.");
        }
    }
}

} // namespace
