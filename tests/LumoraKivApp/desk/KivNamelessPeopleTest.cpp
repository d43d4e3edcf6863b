// People without a Contacts card, as Today's rows, the People list and the reply sheet name
// them: one fallback everywhere, which tells two such people apart, even for work stored by a
// run that named them "Unknown contact".
#include "LumoraKivApp/desk/KivWorkItemRowModel.hpp"
#include "LumoraKivApp/desk/KivWorkItemRowText.hpp"
#include "LumoraKivApp/documents/KivDraftComposerModel.hpp"
#include "LumoraKivApp/people/KivContactsModel.hpp"
#include "tests/LumoraKivApp/state/AppStateTestEnv.hpp"

#include "Brevane/work/KivWorkQueueCache.hpp"

#include <gtest/gtest.h>

#include <QStringList>

#include <string>

namespace {

using brevane::KivWorkQueue::Item;
using brevane::KivWorkQueue::Kind;
using lumora::test::AppStateEnv;

TEST(NamelessPeople, TodayPeopleAndTheReplySheetReadTheSameAndApart) {
    AppStateEnv env;
    const brevane::Date at = env.now.adding(-3600);
    const std::string handles[] = {"+15550100101", "+15550100102"};
    std::vector<Item> stored;
    stored.reserve(2);
    for (int i = 0; i < 2; ++i)
        stored.emplace_back("reply-" + std::to_string(i), Kind::reply, handles[i], "Unknown contact",
                            "Answer about the venue", "They asked.",
                            brevane::RawMessage{at, false, "Which venue?", false}, 1, 3);
    ASSERT_NO_THROW(brevane::files::ensureDirectory(env.support()));
    brevane::KivWorkQueueCache::save({}, stored, env.support());
    env.writeDecisions(R"({"onboardingCompleted":true})");
    auto state = env.make();
    std::vector<brevane::ContactThread> threads; // two-sided, so People lists them
    for (const auto &handle : handles)
        threads.push_back({handle,
                           std::nullopt,
                           std::nullopt,
                           {brevane::RawMessage{at.adding(-60), true, "Booking it today.", true},
                            brevane::RawMessage{at, false, "Which venue?", false}}});
    state->setThreads(threads);

    const QString expected[] = {QStringLiteral("\u2022\u2022\u2022 0101"),
                                QStringLiteral("\u2022\u2022\u2022 0102")};

    KivContactsModel people;
    people.setAppState(state.get());
    QStringList listed;
    auto *rows = people.rowsModel();
    for (int r = 0; r < rows->rowCount(); ++r)
        listed << rows->data(rows->index(r), KivPeopleRowsModel::RowRole).toMap().value("name").toString();
    listed.sort();
    EXPECT_EQ(listed, QStringList(std::begin(expected), std::end(expected)));

    for (int i = 0; i < 2; ++i) {
        KivWorkItemRowModel row;
        row.setAppState(state.get());
        row.setItemID(QString::fromStdString(stored[static_cast<std::size_t>(i)].id));
        ASSERT_TRUE(row.found());
        EXPECT_EQ(row.accessibleLabel().toStdString(),
                  lumora::KivWorkItemRowText::accessibilityLabel(Kind::reply, expected[i].toStdString()));

        // The sheet Today's Reply opens: the row's handle, no name of its own.
        KivDraftComposerModel sheet;
        sheet.setAppState(state.get());
        sheet.setHandleID(row.handleID());
        sheet.setPersonName(QString());
        EXPECT_EQ(sheet.name(), expected[i]);
    }
}

} // namespace
