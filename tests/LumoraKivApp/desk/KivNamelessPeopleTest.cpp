// People without a Contacts card, as Today's rows, the People list and the reply sheet name
// them: one fallback everywhere, which tells two such people apart, even for work stored by a
// run that named them "Unknown contact".
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"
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
using Engine = KivRelationshipAgentEngine;

std::vector<brevane::ContactThread> twoSidedThreads(const std::vector<std::string> &handles,
                                                    brevane::Date at) {
    std::vector<brevane::ContactThread> threads;
    for (const auto &handle : handles)
        threads.push_back({handle,
                           std::nullopt,
                           std::nullopt,
                           {brevane::RawMessage{at.adding(-60), true, "Booking it today.", true},
                            brevane::RawMessage{at, false, "Which venue?", false}}});
    return threads;
}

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
    state->setThreads(twoSidedThreads({handles[0], handles[1]}, at)); // two-sided, so People lists them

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

// Handles whose short forms are alike: People, the reply sheet and Ask all know each person by
// one name, which Ask resolves back to that person.
TEST(NamelessPeople, HandlesAlikeInShortReadApartAndResolve) {
    const std::pair<std::string, std::string> pairs[] = {
        {"+15550000101", "+447700900101"},
        {"anna@one.example", "anna@two.example"},
        {"247", "311"},
        {"20101", "90101"},
        {"123456789012345@lid", "923456789012345@lid"},
    };
    for (const auto &[a, b] : pairs) {
        SCOPED_TRACE(a + " and " + b);
        AppStateEnv env;
        env.writeDecisions(R"({"onboardingCompleted":true})");
        auto state = env.make();
        state->setThreads(twoSidedThreads({a, b}, env.now.adding(-3600)));
        const QString shown[] = {QString::fromStdString(state->displayName(a)),
                                 QString::fromStdString(state->displayName(b))};
        EXPECT_NE(shown[0], shown[1]);

        KivContactsModel people;
        people.setAppState(state.get());
        QStringList listed;
        auto *rows = people.rowsModel();
        for (int r = 0; r < rows->rowCount(); ++r)
            listed
                << rows->data(rows->index(r), KivPeopleRowsModel::RowRole).toMap().value("name").toString();
        listed.sort();
        QStringList expected(std::begin(shown), std::end(shown));
        expected.sort();
        // Short codes are automated senders People leaves off its list; the other pages still name them.
        if (a.size() > 6) {
            EXPECT_EQ(listed, expected);
        }

        for (const auto &handle : {a, b}) {
            const auto name = state->displayName(handle);
            if (handle.size() > 6) { // a short code reads whole; a number or an address never does
                EXPECT_EQ(name.find(handle), std::string::npos) << name;
            }
            KivDraftComposerModel sheet;
            sheet.setAppState(state.get());
            sheet.setHandleID(QString::fromStdString(handle));
            sheet.setPersonName(QString());
            EXPECT_EQ(sheet.name().toStdString(), name);
            const auto resolution = Engine::resolvePerson(name, *state);
            const auto *found = resolution.found();
            EXPECT_TRUE(found && found->handleID == handle)
                << Engine::personResolutionMessage(resolution).text();
        }
    }
}

// A person with no card but a chat name (a WhatsApp partner) goes by it wherever only the handle
// is at hand: the reply sheet, and the reminder texts the phone sends.
TEST(NamelessPeople, AChatPartnersNameNeedsNoCard) {
    AppStateEnv env;
    auto state = env.make();
    const std::string handle = "+4915112345678";
    state->setThreads({{handle,
                        std::string("Maria Lenz"),
                        std::nullopt,
                        {brevane::RawMessage{env.now.adding(-3600), false, "Can you call me?", false}}}});
    EXPECT_EQ(state->displayName(handle), "Maria Lenz");
    EXPECT_EQ(state->displayName(handle, std::string("Given")), "Given");
    KivDraftComposerModel sheet;
    sheet.setAppState(state.get());
    sheet.setHandleID(QString::fromStdString(handle));
    sheet.setPersonName(QString());
    EXPECT_EQ(sheet.name(), QStringLiteral("Maria Lenz"));
}

} // namespace
