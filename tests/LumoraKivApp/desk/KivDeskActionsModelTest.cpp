/*
 * Checks how the desk's list model moves from one set of actions to the next. Each test fills the
 * model with setActions, attaches its observers and calls setActions again, so that they see just
 * the change. Rows are matched by id: a row that stays keeps its persistent index through inserts,
 * moves and removals, and a row whose content changed reports dataChanged. A model reset is never
 * acceptable here, because it would drop the persistent indexes.
 */
#include "LumoraKivApp/desk/KivDeskActionsModel.hpp"

#include "tests/LumoraKivApp/desk/DeskTestValues.hpp"
#include "tests/support/ModelTester.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <QPersistentModelIndex>
#include <QSignalSpy>

namespace lumora {
namespace {

// Turns each character into one work action whose id is that character, so "ABC" stands for three
// rows. The suffix changes the title but not the id, which is how a test makes a changed record
// for an existing row.
std::vector<KivDeskModel::Action> actionsOf(const std::string &ids, const std::string &titleSuffix = "") {
    std::vector<KivDeskModel::Action> out;
    for (char id : ids)
        out.push_back({test::workItem(std::string(1, id), "+15550109999", std::string(1, id) + titleSuffix)});
    return out;
}

// Reads back the first character of each title, which gives the same notation as actionsOf and
// lets a whole order be compared as one string.
std::string rowsOf(const KivDeskActionsModel &model) {
    std::string out;
    for (int row = 0; row < model.rowCount(); ++row)
        out += model.data(model.index(row), KivDeskActionsModel::TitleRole)
                   .toString()
                   .toStdString()
                   .substr(0, 1);
    return out;
}

TEST(KivDeskActionsModelTest, AppliesListsWithoutResetKeepingRowsByID) {
    test::guiApp();
    struct Case {
        const char *from;
        const char *to;
    } cases[] = {
        {"", "ABC"},   {"ABC", "BAC"}, {"ABC", "CBA"}, {"ABC", "AC"},      {"ABC", "DABE"},
        {"ABCD", "D"}, {"ABC", ""},    {"AB", "BXA"},  {"ABCDE", "EBDAC"},
    };
    for (const Case &c : cases) {
        KivDeskActionsModel model;
        model.setActions(actionsOf(c.from));
        test::ModelTester tester(&model);
        QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
        // A persistent index follows its row and turns invalid when the row is removed. From "ABC"
        // to "AC", B's index becomes invalid and C's moves from row 2 to row 1, where it must
        // still return C's id.
        std::vector<std::pair<QPersistentModelIndex, QString>> kept;
        for (int row = 0; row < model.rowCount(); ++row)
            kept.emplace_back(model.index(row),
                              model.data(model.index(row), KivDeskActionsModel::IdRole).toString());

        model.setActions(actionsOf(c.to));

        EXPECT_EQ(rowsOf(model), c.to) << c.from << " -> " << c.to;
        EXPECT_EQ(resets.count(), 0) << c.from << " -> " << c.to;
        for (const auto &[index, id] : kept) {
            if (index.isValid()) {
                EXPECT_EQ(index.data(KivDeskActionsModel::IdRole).toString(), id) << c.from << " -> " << c.to;
            }
        }
    }
}

TEST(KivDeskActionsModelTest, ChangedRecordUpdatesItsRowInPlace) {
    test::guiApp();
    KivDeskActionsModel model;
    model.setActions(actionsOf("AB"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.setActions(actionsOf("AB", " again"));
    // One signal for each changed row; a single signal spanning both rows would count as 1.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(model.data(model.index(0), KivDeskActionsModel::TitleRole).toString(), "A again");
    EXPECT_EQ(model.data(model.index(0), KivDeskActionsModel::KindRole).toString(), "work");
}

} // namespace
} // namespace lumora
