// The saved-list sheet's view-model: live and fixed members, the texts, and delete.
#include "tests/LumoraKivApp/lists/ListSheetsState.hpp"

#include "LumoraKivApp/lists/KivSmartListDetailModel.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using lumora::KivSavedSmartList;
using lumora::test::ListSheetsState;

namespace {

const std::string kList = "B0000000-0000-4000-8000-000000000001";
const std::string kOther = "B0000000-0000-4000-8000-000000000002";

struct SmartListSheet {
    ListSheetsState env;
    KivSmartListDetailModel model;
    // No value for `fixed` makes a live list that follows its query, while a vector makes a fixed
    // one, even when it is empty.
    explicit SmartListSheet(std::optional<std::vector<std::string>> fixed, const std::string &query = "Q") {
        env.set({{"a"}, {"b", 3}});
        env.decide([&](auto &d) {
            // The two lists share name, query and members and differ only in id and date, so a
            // model that looked a list up by name could pick the wrong one.
            d.savedSmartLists.push_back({kList, "Mine", query, fixed, brevane::Date{0}});
            d.savedSmartLists.push_back({kOther, "Mine", query, fixed, brevane::Date{1}});
        });
        model.setAppState(&env.state());
        model.setListID(QString::fromStdString(kList));
    }
    // Handles in the order of the model's rows, so a comparison checks the order as well as the
    // members.
    std::vector<std::string> rows() const {
        std::vector<std::string> handles;
        for (const auto &row : model.memberRows())
            handles.push_back(row.toMap()["handleID"].toString().toStdString());
        return handles;
    }
};

} // namespace

TEST(SmartListDetail, SubtitleRowsAndEmptyText) {
    struct Case {
        const char *name;
        std::optional<std::vector<std::string>> fixed;
        const char *subtitle;
        std::vector<std::string> rows;
        const char *emptyText;
    };
    const char *live = "The list will update after the next Messages refresh.";
    const char *fixed = "Ask the Agent to rebuild this list with new evidence.";
    // The fixed list of "b", "unknown" and "a" gives two rows in that order and says "2 selected
    // contacts": an id without a contact is left out of the count too. The wording stays plural
    // even for 1.
    const std::vector<Case> cases{
        {"live, matching nobody", std::nullopt, "\u201CQ\u201D \u00B7 0 live matches", {}, live},
        {"fixed, empty", std::vector<std::string>{}, "\u201CQ\u201D \u00B7 0 selected contacts", {}, fixed},
        {"fixed, own order, unknown left out",
         std::vector<std::string>{"b", "unknown", "a"},
         "\u201CQ\u201D \u00B7 2 selected contacts",
         {"b", "a"},
         fixed},
        {"fixed, one",
         std::vector<std::string>{"a"},
         "\u201CQ\u201D \u00B7 1 selected contacts",
         {"a"},
         fixed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SmartListSheet sheet(c.fixed);
        EXPECT_EQ(sheet.model.subtitle(), QString::fromUtf8(c.subtitle));
        EXPECT_EQ(sheet.rows(), c.rows);
        // The text depends only on whether the list is live or fixed. It is given even when the
        // list has rows, so showing it only for an empty list is up to the caller.
        EXPECT_EQ(sheet.model.emptyText(), QString::fromUtf8(c.emptyText));
        // The id behind "list:" is also the key that the list's keep-in-touch rhythm is stored
        // under, as the next test uses it.
        EXPECT_EQ(sheet.model.listKey(), QString::fromStdString("list:" + kList));
    }
}

TEST(SmartListDetail, DeleteRemovesOnlyThisListAndKeepsTheRhythm) {
    SmartListSheet sheet(std::vector<std::string>{"a"});
    // Set before the delete, so that there is an entry the delete could wrongly take along.
    sheet.env.state().setKeepInTouch("list:" + kList, 90);
    sheet.model.deleteList();
    const auto &lists = sheet.env.state().dispositions().savedSmartLists;
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].id, kOther);
    // Reads the written JSON as well as the state, so the delete must reach the disk. The rhythm
    // of 90 stays under the deleted list's key.
    const auto written = sheet.env.written();
    ASSERT_EQ(written["savedSmartLists"].size(), 1u);
    EXPECT_EQ(written["keepInTouch"]["list:" + kList], 90);
}
