// Scratch: a group without a title is named after its members; members without a name must read
// there as they read on every page (and apart from each other).
#include "Brevane/sources/GroupThread.hpp"
#include "Brevane/sources/NamelessNames.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using brevane::GroupThread;
using brevane::NamelessNames;

TEST(ScratchAtk74Group, MembersWithoutANameReadAsEveryPageNamesThem) {
    const struct {
        const char *label;
        std::vector<std::string> members;
    } cases[] = {
        {"numbers sharing their last four digits", {"+15550000101", "+15559990101"}},
        {"numbers sharing their last six digits", {"+15550000101", "+15560000101"}},
        {"one number", {"+15550000101", "+15551230001"}},
        {"addresses sharing a local part", {"anna@one.example", "anna@two.example"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        GroupThread group;
        group.guid = "chat-atk74";
        group.participants = c.members;
        group.messages.push_back({brevane::Date{1000}, c.members[0], "see you at 3"});
        const GroupThread::Names names = {{"+15551230001", "Ann Lee"}};
        // Built from the same two members and the same names entry that the group is given, so the
        // labels here are the ones the group's title and message line must use. For the six-digit
        // case these carry the counters (1) and (2).
        const NamelessNames nameless =
            NamelessNames::of({brevane::ContactThread{c.members[0], std::nullopt, std::nullopt, {}},
                               brevane::ContactThread{c.members[1], std::nullopt, std::nullopt, {}}},
                              {{"+15551230001", "Ann Lee"}});
        const std::string title = group.displayName(names);
        const std::string line = group.asContactThread(names).messages.at(0).text;
        for (const auto &member : c.members) {
            // A member with a names entry isn't part of the nameless set, and its lookup there
            // would give a label the title has no reason to hold.
            if (member == "+15551230001") continue;
            EXPECT_NE(title.find(nameless.nameOf(member)), std::string::npos) << title;
        }
        // `rfind` with position 0 matches only at the start, so the sender's label and a colon
        // must open the line; `members[0]` has no names entry in the four cases.
        EXPECT_EQ(line.rfind(nameless.nameOf(c.members[0]) + ": ", 0), 0u) << line;
    }
}
