// The Documents page's list: the state's order, subtitles, the selection and the editor pane's
// document, over real documents in the shared test workspace.
#include "LumoraKivApp/documents/KivDocumentsModel.hpp"
#include "LumoraKivApp/support/KivRelativeDate.hpp"
#include "tests/LumoraKivApp/documents/DocumentsTestEnv.hpp"
#include "tests/support/ModelTester.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lumora::test;

TEST(KivDocumentsModel, SubtitleIsTheIsolatedPersonThenTheRelativeDate) {
    const brevane::Date now{762825600.0};
    const auto earlier = now.adding(-30 * 3600);
    const std::string relative = lumora::KivRelativeDate::text(earlier, now);
    const struct {
        std::optional<std::string> person;
        std::string expected;
    } cases[] = {{std::nullopt, relative},
                 {"", relative},
                 {"Ann Lee", "\u2068Ann Lee\u2069 \u00b7 " + relative},
                 // isolated, so the name cannot carry the date to its side
                 {"\u0639\u0644\u064A", "\u2068\u0639\u0644\u064A\u2069 \u00b7 " + relative}};
    for (const auto &c : cases) {
        brevane::KivDocument document;
        document.updatedAt = earlier;
        document.personName = c.person;
        EXPECT_EQ(KivDocumentsModel::subtitle(document, now), c.expected);
    }
}

TEST(KivDocumentsModel, RowsFollowTheStateAndOnlyAListedSelectionOpens) {
    guiApp();
    AgentWorkspace workspace;
    auto &state = workspace.state();
    KivDocumentsModel model;
    ModelTester tester(&model);
    model.setAppState(&state);
    EXPECT_TRUE(model.isEmpty());

    const auto older = addDocument(state, "Older", "a", "Ann Lee");
    workspace.env.now = workspace.env.now.adding(60);
    const auto newer = addDocument(state, "Newer", "b");
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0).data(KivDocumentsModel::TitleRole).toString(), QStringLiteral("Newer"));
    EXPECT_EQ(model.index(1).data(KivDocumentsModel::TitleRole).toString(), QStringLiteral("Older"));

    // Nothing selects a document by itself.
    for (int row = 0; row < 2; ++row)
        EXPECT_FALSE(model.index(row).data(KivDocumentsModel::SelectedRole).toBool());
    EXPECT_TRUE(model.openDocumentID().isEmpty());

    model.select(QString::fromStdString(older.id));
    EXPECT_EQ(state.selectedDocumentID(), older.id);
    EXPECT_TRUE(model.index(1).data(KivDocumentsModel::SelectedRole).toBool());
    EXPECT_FALSE(model.index(0).data(KivDocumentsModel::SelectedRole).toBool());
    EXPECT_EQ(model.openDocumentID().toStdString(), older.id);

    // A selection no longer listed shows the empty state, and the document again once listed.
    const auto keep = state.documentList();
    state.setDocumentList({newer});
    EXPECT_TRUE(model.openDocumentID().isEmpty());
    EXPECT_EQ(state.selectedDocumentID(), older.id);
    state.setDocumentList(keep);
    EXPECT_EQ(model.openDocumentID().toStdString(), older.id);

    state.deleteDocument(older.id);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_TRUE(model.openDocumentID().isEmpty());
}

} // namespace
