// The person page's rules over a real state: the standing by days quiet, mute and open work, the
// figures and tints, the calendar events with the person, the recently closed work, the memory
// note and the page's actions.
#include "LumoraKivApp/people/KivPersonPageModel.hpp"
#include "tests/LumoraKivApp/people/PageTestState.hpp"

#include <gtest/gtest.h>

namespace {

using lumora::test::PageTestState;
using Item = brevane::KivWorkQueue::Item;

const std::string kDana = "dana@example.com";

// The handle defaults to Dana's, so a test names one only when the work belongs to somebody else.
// The id is what the tests later look for in the open and closed lists.
Item openItem(const std::string &id, const std::string &title, const std::string &reason, brevane::Date at,
              const std::string &handle = kDana) {
    return Item(id, brevane::KivWorkQueue::Kind::reply, handle, std::nullopt, title, reason,
                brevane::RawMessage{at, false, "evidence", true}, 1, 1);
}

class PersonPage : public testing::Test {
  protected:
    // May be called again within a test: each call replaces both conversations and points the
    // model at the same state. Sam's conversation is always there, so a figure that mixed people
    // up would show.
    void show(double quietSeconds, bool lastFromMe = false, std::string lastText = "See you then") {
        page.state().setNames({{kDana, "Dana"}, {"+15550100", "Sam"}});
        page.state().setThreads({page.conversation(kDana, quietSeconds, lastFromMe, std::move(lastText)),
                                 page.conversation("+15550100", PageTestState::days(2))});
        // A fixed zone and locale keep day, month and weekday texts the same on every machine.
        model.setDateSettings(brevane::Calendar("UTC"), "en_US");
        model.setAppState(&page.state());
        model.setHandleID(QString::fromStdString(kDana));
    }

    // Declared before the model so that it is destroyed after it; the model holds a pointer to
    // this state.
    PageTestState page;
    KivPersonPageModel model;
};

// Two limits are checked from both sides: at 21 days the state turns from "In motion" to "Quiet",
// and at 30 days the last exchange turns from ink to warm. Below 21 days the headline names who
// wrote last, which is why 20 days appears with both senders. Part of a day does not count, so
// 0.99 reads "Today".
TEST_F(PersonPage, DaysQuietDecideTheStateTheCardAndTheLastExchange) {
    const struct {
        double days;
        bool fromMe;
        const char *state;
        const char *headline;
        const char *lastExchange;
        const char *tint;
    } cases[] = {
        {0.99, false, "In motion", "They were last to write", "Today", "ink"},
        {20, true, "In motion", "You were last to write", "20d ago", "ink"},
        {20, false, "In motion", "They were last to write", "20d ago", "ink"},
        {21, false, "Quiet", "Quiet for 21 days", "21d ago", "ink"},
        {29, false, "Quiet", "Quiet for 29 days", "29d ago", "ink"},
        {30, false, "Quiet", "Quiet for 30 days", "30d ago", "warm"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.days);
        show(PageTestState::days(c.days), c.fromMe);
        ASSERT_TRUE(model.exists());
        EXPECT_EQ(model.stateText(), c.state);
        EXPECT_EQ(model.stateTint(), "ink");
        EXPECT_EQ(model.headline(), c.headline);
        EXPECT_EQ(model.lastExchange(), c.lastExchange);
        EXPECT_EQ(model.lastExchangeTint(), c.tint);
    }
    // Still the last case of the loop, 30 days quiet with no work set.
    EXPECT_TRUE(model.sentence().startsWith("There is no open obligation. The last exchange was "));
    // With no last exchange there is no age to show, so the text is a dash and the tint stays
    // neutral.
    EXPECT_EQ(KivPersonPageModel::lastExchangeText(std::nullopt), "\u2014");
    EXPECT_EQ(KivPersonPageModel::lastExchangeTintFor(std::nullopt), "ink");
}

// Line breaks become spaces and the ends are trimmed before quoting. Text that is only white space
// is left empty by that, so it reads as an attachment, just like an empty message. Three days is
// under the quiet limit, so the headline still names the last writer.
TEST_F(PersonPage, TheLastMessageIsQuotedOnOneLineOrNamedAnAttachment) {
    const struct {
        const char *text;
        const char *sentence;
    } cases[] = {
        {"Running late\nbe there at 8 ", "\u201CRunning late be there at 8\u201D"},
        {" \n ", "The last exchange was an attachment."},
        {"", "The last exchange was an attachment."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        show(PageTestState::days(3), true, c.text);
        EXPECT_EQ(model.headline(), "You were last to write");
        EXPECT_EQ(model.sentence(), c.sentence);
    }
}

// Shows which rule wins. At 40 days the person would be "Quiet", but open work makes it "Needs
// you", and muting then overrides both.
TEST_F(PersonPage, MutedPersonIsKeptPersonalAndItsWorkHidden) {
    show(PageTestState::days(40));
    page.state().setAllWorkItems({openItem("w1", "Send the deck", "She asked twice", page.env.now)});
    EXPECT_EQ(model.stateText(), "Needs you");
    EXPECT_EQ(model.muteLabel(), "Mute \u2014 personal, never a to-do");

    model.toggleMute();
    // The mute is kept in the state's dispositions under the handle, so it is checked there as
    // well as through the model.
    EXPECT_TRUE(page.state().dispositions().mutedHandles.contains(kDana));
    EXPECT_TRUE(model.muted());
    EXPECT_EQ(model.openLoops(), "0");
    EXPECT_EQ(model.openLoopsTint(), "ink");
    EXPECT_EQ(model.stateText(), "Personal");
    EXPECT_EQ(model.stateTint(), "ink");
    EXPECT_EQ(model.headline(), "Kept personal");
    EXPECT_TRUE(model.openItemIDs().isEmpty());
    EXPECT_EQ(model.muteLabel(), "Unmute \u2014 surface to-dos again");
}

TEST_F(PersonPage, OpenWorkLeadsTheCardAndIsListed) {
    show(PageTestState::days(40));
    // w3 is the newest item of all but carries Sam's handle, so it must neither lead the card nor
    // be counted. w1 is both first in the list and the newer of Dana's two, so this does not tell
    // which of the two puts it in the lead.
    page.state().setAllWorkItems(
        {openItem("w1", "Send the deck", "She asked twice", page.env.now.adding(-60)),
         openItem("w2", "Book the dinner", "You offered", page.env.now.adding(-120)),
         openItem("w3", "Sam's thing", "Not Dana's", page.env.now, "+15550100")});
    EXPECT_EQ(model.headline(), "Send the deck");
    EXPECT_EQ(model.sentence(), "She asked twice");
    EXPECT_EQ(model.stateText(), "Needs you");
    EXPECT_EQ(model.stateTint(), "accent");
    EXPECT_EQ(model.openLoops(), "2");
    EXPECT_EQ(model.openLoopsTint(), "accent");
    EXPECT_EQ(model.openItemIDs(), (QStringList{"w1", "w2"}));
}

TEST_F(PersonPage, TheGroupNamesTheRelationshipType) {
    show(PageTestState::days(1));
    EXPECT_EQ(model.relationshipType(), "Unsorted");
    EXPECT_TRUE(model.groupName().isEmpty());
    // A copy: the edits reach the state only through setDispositions below. Both entries are
    // needed, the group itself and the handle's link to the group's id.
    auto decisions = page.state().dispositions();
    decisions.relationshipGroups.push_back({"A0000000-0000-0000-0000-000000000001", "Investors", "star",
                                            lumora::KivGroupAccent::amber, std::nullopt, brevane::Date{0}});
    decisions.primaryGroupByHandle[kDana] = "A0000000-0000-0000-0000-000000000001";
    page.state().setDispositions(decisions);
    EXPECT_EQ(model.relationshipType(), "Investors");
    EXPECT_EQ(model.groupName(), "Investors");
    EXPECT_EQ(model.groupAccent(), "amber");
}

// Five of the seven events match Dana within the window, and the first three are kept. They are
// held in date order already, so the test does not show whether the model sorts them.
TEST_F(PersonPage, TheCalendarListsTheThreeEarliestEventsWithThePersonWithinSixtyDays) {
    const auto at = [this](double days) { return page.env.now.adding(PageTestState::days(days)); };
    const auto event = [&](const char *title, double days, std::vector<std::string> emails,
                           std::vector<std::string> names = {}, bool allDay = false) {
        return brevane::KivCalendar::Event{
            title, at(days), at(days).adding(3600), allDay, std::move(emails), std::move(names), "cal"};
    };
    // An address has to match whatever its case and with its mailto: prefix. "Coffee" has no
    // address at all and matches only by the name "DANA" against the name the state holds.
    page.calendar.held = {
        event("Board prep", 1.5, {"MAILTO:Dana@Example.com"}, {}, true),
        event("Coffee", 3, {}, {"DANA"}),
        event("Sam only", 4, {"mailto:sam@example.com"}),
        event("Review", 5, {"mailto:dana@example.com"}),
        event("Offsite", 6, {"mailto:dana@example.com"}),
        event("Dinner", 7, {"mailto:dana@example.com"}),
        event("Far off", 61, {"mailto:dana@example.com"}),
    };
    // The events are already held at this point, so the empty list comes from the missing
    // attachment alone.
    show(PageTestState::days(1));
    EXPECT_TRUE(model.events().isEmpty()) << "no calendar attached";

    page.state().attachCalendar(page.calendar);
    // Asked for by hand, because FixedCalendar ignores the change handler it is given and so never
    // announces new events.
    model.recompute();
    const auto events = model.events();
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].toMap()["title"], "Board prep");
    EXPECT_EQ(events[0].toMap()["time"], "All day");
    EXPECT_EQ(events[1].toMap()["title"], "Coffee");
    EXPECT_EQ(events[2].toMap()["title"], "Review");
    // 2025-03-05 mid-morning plus three days, in UTC.
    EXPECT_EQ(events[1].toMap()["month"], "Mar");
    EXPECT_EQ(events[1].toMap()["day"], "8");
    EXPECT_TRUE(events[1].toMap()["time"].toString().startsWith("Saturday"))
        << events[1].toMap()["time"].toString().toStdString();

    // Alone in the calendar, the event 61 days ahead cannot have been crowded out by the limit of
    // three, so only the sixty-day window excludes it.
    page.calendar.held = {event("Far off", 61, {"mailto:dana@example.com"})};
    model.recompute();
    EXPECT_TRUE(model.events().isEmpty());
}

// Seven of Dana's items are closed and six are kept, so c1 drops off. All items carry the same
// date, so the order from c7 down to c2 cannot come from their times.
TEST_F(PersonPage, RecentlyClosedKeepsTheLastSixClosedItemsLastFirst) {
    show(PageTestState::days(1));
    std::vector<Item> items;
    for (int i = 1; i <= 9; ++i)
        items.push_back(openItem("c" + std::to_string(i), "Item " + std::to_string(i), "r", page.env.now));
    items.push_back(openItem("other", "Sam's", "r", page.env.now, "+15550100"));
    page.state().setAllWorkItems(items);
    auto decisions = page.state().dispositions();
    // c1..c7 closed (c3 and c6 dismissed), c8 and c9 open; Sam's closed item is not Dana's.
    decisions.completedIDs = {"c1", "c2", "c4", "c5", "c7", "other"};
    // Dismissed ids are kept apart from completed ones, yet both have to appear in one list in
    // order; c6 must stand between c7 and c5.
    decisions.rejectedIDs = {"c3", "c6"};
    page.state().setDispositions(decisions);

    const auto history = model.history();
    ASSERT_EQ(history.size(), 6);
    const char *ids[] = {"c7", "c6", "c5", "c4", "c3", "c2"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(history[i].toMap()["id"], ids[i]);
    EXPECT_EQ(history[0].toMap()["status"], "DONE");
    EXPECT_EQ(history[1].toMap()["status"], "DISMISSED");
    EXPECT_FALSE(history[1].toMap()["done"].toBool());
}

TEST_F(PersonPage, TheMemoryNoteIsEditedAndSavedTrimmed) {
    show(PageTestState::days(1));
    EXPECT_TRUE(model.memoryIsEmpty());
    // The placeholder is what memoryText() returns when there is no note, so memoryIsEmpty() is
    // the way to tell it from a note that was written.
    EXPECT_EQ(model.memoryText(), KivPersonPageModel::kMemoryPlaceholder);

    model.saveNote("  Prefers mornings.\n");
    EXPECT_FALSE(model.memoryIsEmpty());
    EXPECT_EQ(model.memoryText(), "Prefers mornings.");
    EXPECT_EQ(model.noteForEditing(), "Prefers mornings.");

    // White space alone is trimmed to nothing, so saving it clears the earlier note and brings the
    // placeholder back.
    model.saveNote(" \n\t ");
    EXPECT_TRUE(model.memoryIsEmpty());
    EXPECT_EQ(model.memoryText(),
              "Nothing yet. Ostrel adds durable facts here as it works; you can write your own.");
}

TEST_F(PersonPage, TheBackLabelNamesPeopleOnlyFromThePeopleTab) {
    show(PageTestState::days(1));
    const struct {
        KivAppState::Tab tab;
        const char *label;
    } cases[] = {{KivAppState::Tab::contacts, "People"},
                 {KivAppState::Tab::desk, "Back"},
                 {KivAppState::Tab::relationships, "Back"}};
    // Only the state's tab changes between cases, so the label has to follow the tab without the
    // model being set up again.
    for (const auto &c : cases) {
        page.state().setTab(c.tab);
        EXPECT_EQ(model.backLabel(), c.label);
    }
}

TEST_F(PersonPage, AskOstrelSwitchesToTheAgentAndAsksForABriefing) {
    show(PageTestState::days(1));
    page.state().setTab(KivAppState::Tab::contacts);
    // The page is opened as a detail over the People tab first, so that leaving both behind can be
    // seen.
    page.state().setDetail(KivAppState::Detail{KivAppState::PersonDetail{kDana}});
    model.askOstrel();
    EXPECT_EQ(page.state().tab(), KivAppState::Tab::agent);
    EXPECT_FALSE(page.state().detail().has_value());
    ASSERT_EQ(page.engine.queries.size(), 1u);
    EXPECT_EQ(page.engine.queries[0],
              "Brief me on \u201CDana\u201D \u2014 where things stand, what's open between us, and "
              "what needs me. Then let's work on it.");
    // The engine records whether each question was marked as carrying outside text, and this one
    // has to keep that mark.
    EXPECT_EQ(page.engine.marked, std::vector<bool>{true});
}

TEST_F(PersonPage, MessagesOpensTheConversationWithNoText) {
    show(PageTestState::days(1));
    model.openMessages();
    ASSERT_EQ(page.links.size(), 1u);
    // A prefix test: rfind from position 0 can match only at the start. It stops before the @, so
    // it holds whether or not that character is percent-encoded.
    EXPECT_EQ(page.links[0].rfind("sms:dana", 0), 0u) << page.links[0];
    // The body parameter is present but ends the link, so the conversation opens with an empty
    // draft.
    EXPECT_TRUE(page.links[0].ends_with("&body=")) << page.links[0];
}

TEST_F(PersonPage, AHandleWithoutAConversationShowsTheMissingView) {
    show(PageTestState::days(1));
    // Only the handle changes here, and setting Dana's again brings the page back.
    model.setHandleID("nobody@example.com");
    EXPECT_FALSE(model.exists());
    model.setHandleID(QString::fromStdString(kDana));
    EXPECT_TRUE(model.exists());
    // This time the handle stays and the conversation goes, so exists() has to follow the state's
    // threads as well as the handle.
    page.state().setThreads({page.conversation("+15550100", PageTestState::days(2))});
    EXPECT_FALSE(model.exists()) << "a conversation gone from the state turns the page into the missing view";
}

} // namespace
