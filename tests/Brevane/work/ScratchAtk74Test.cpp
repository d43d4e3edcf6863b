// Scratch: names that draw nothing, or start with something that draws nothing, in the titles the
// cue builder makes and in the person the model is told about.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Brevane/foundation/Visible.hpp"
#include "Brevane/sources/NamelessNames.hpp"
#include "Brevane/work/KivTriage.hpp"
#include "Brevane/work/KivWorkQueue.hpp"

using namespace brevane;

namespace {

const Date kAtk74Now{800'000'000};

ContactThread atk74Asking(const std::string &handle) {
    ContactThread t{handle, std::nullopt, std::nullopt, {}};
    for (int i = 0; i < 3; ++i)
        t.messages.push_back(RawMessage{kAtk74Now.adding(-(300.0 - i) * 3600.0), true, "ok", true});
    t.messages.push_back(RawMessage{kAtk74Now.adding(-2 * 3600.0), false, "Can you send the file?", true});
    return t;
}

// Each name as a card would give it, its first word drawing nothing: the title must hold the first
// word that shows, as every other page shows the name.
const struct {
    const char *label;
    const char *name;
    const char *titleHolds;
} kAtk74Names[] = {
    {"zero-width space before the name", "\u200B Ann Lee", "Ann"},
    {"isolate before the name", "\u2068 Ann Lee", "Ann"},
    {"Hangul filler then a space", "\u3164 Ann", "Ann"},
};

} // namespace

TEST(ScratchAtk74Names, CueTitlesNameThePersonAsPagesShowThem) {
    for (const auto &c : kAtk74Names) {
        SCOPED_TRACE(c.label);
        const std::vector<ContactThread> threads = {atk74Asking("+15550100101")};
        const auto built = KivWorkQueue::items(threads, {{"+15550100101", c.name}}, kAtk74Now, 50);
        ASSERT_EQ(built.size(), 1u);
        EXPECT_NE(built[0].title.find(c.titleHolds), std::string::npos) << built[0].title;
    }
}

// A card whose name draws nothing: the model must hear the person's nameless name, the one every
// page shows, not an empty or invisible one.
TEST(ScratchAtk74Names, TheModelHearsTheNamelessNameForANameThatDrawsNothing) {
    for (const char *blank : {"\u200B", "\u2800", " \u2068\u2069 "}) {
        SCOPED_TRACE(blank);
        const std::vector<ContactThread> threads = {atk74Asking("+15550100101")};
        const std::map<std::string, std::string> names = {{"+15550100101", blank}};
        const auto nameless = NamelessNames::of(threads, names);
        EXPECT_EQ(KivTriage::modelSafePerson("+15550100101", std::string(blank), std::nullopt,
                                             nameless.nameOf("+15550100101")),
                  "\u2022\u2022\u2022 0101");
    }
}
