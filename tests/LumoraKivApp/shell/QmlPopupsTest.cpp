// Every menu, dialog, popup and tip the pages declare, opened one by one over the sample
// workspace: each is the kit's own and its texts read against what it draws; so do a held
// prominent button and a list card under a dragged person. CTest runs this at scale 1 and 2,
// light and dark, with the page tests; the sheets are opened by the page table.
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include "LumoraKivApp/people/KivListPageModel.hpp"
#include "LumoraKivApp/shell/KivOnboardingModel.hpp"
#include "tests/LumoraKivApp/shell/SettingsPageModels.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QQmlComponent>
#include <QTest>

#include <functional>
#include <set>

namespace {

using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

struct PopupPage {
    const char *file; // under qrc:/LumoraKiv/
    QStringList flags = {QStringLiteral("--demo")};
    QVariantMap properties = {};
    std::function<void(KivAppState &)> before = {};
    std::function<void(QmlPageHarness &)> after = {};
};

void popupsStarted(KivAppState &s) { s.start(); }

// Reminders, tasks and a standing agent task for the Desk's later rows and their menus.
void withRecords(KivAppState &s) {
    s.start();
    const brevane::Date now = brevane::Date::now();
    auto decisions = s.dispositions();
    decisions.reminders.push_back(
        {"R-LATER", "+15550100222", "Confirm the dates", now.adding(3 * 86400), now, {}});
    brevane::KivManualTask task;
    task.id = "T-DUE";
    task.title = "Book the studio";
    task.createdAt = now.adding(-7200);
    decisions.manualTasks = {task};
    s.setDispositions(decisions);
    brevane::KivScheduledAgentTask agentTask;
    agentTask.id = "A-WEEKLY";
    agentTask.title = "Weekly recap";
    agentTask.instruction = "Summarise the week's open threads.";
    agentTask.cadence = "weekly";
    agentTask.createdAt = now;
    agentTask.nextFireAt = now.adding(2 * 86400);
    (void)s.addScheduledTask(agentTask);
}

const QString kPopupGroupID = QStringLiteral("A0000000-0000-0000-0000-000000000001");

const std::vector<PopupPage> &popupPages() {
    using Look = lumora::test::SettingsPageModels::Look;
    static const std::vector<PopupPage> all{
        {"shell/KivMainWindow.qml"},
        // Every tab's page at once: the Desk's rows and alerts, the People row menu, the Lists
        // cards' menus, the Agent's History and link confirmation, the Documents menus and alert.
        {"shell/KivMainView.qml", {QStringLiteral("--demo")}, {}, withRecords},
        {"people/KivPersonPageView.qml",
         {QStringLiteral("--demo")},
         {{QStringLiteral("handleID"), QStringLiteral("+15550100222")}},
         popupsStarted},
        {"people/KivListPageView.qml",
         {QStringLiteral("--demo")},
         {{QStringLiteral("model"), QVariant::fromValue(new KivListPageModel(QCoreApplication::instance()))}},
         popupsStarted,
         [](QmlPageHarness &h) {
             auto *model = h.root()->property("model").value<KivListPageModel *>();
             model->setAppState(&h.state());
             model->setKind(QStringLiteral("group"));
             model->setListID(kPopupGroupID);
             h.settle(50);
         }},
        {"lists/KivRelationshipGroupDetailView.qml",
         {QStringLiteral("--demo")},
         {{QStringLiteral("groupID"), kPopupGroupID}},
         popupsStarted},
        {"lists/KivGroupingOnboardingView.qml", {QStringLiteral("--demo")}, {}, popupsStarted},
        {"shell/KivOnboardingView.qml",
         {},
         {},
         [](KivAppState &s) { s.setPhase(KivAppState::Ready{}); },
         [](QmlPageHarness &h) {
             ASSERT_TRUE(h.click(QStringLiteral("beginButton")));
             ASSERT_TRUE(h.until([&] { return h.isVisible(QStringLiteral("identityContinueButton")); }));
             h.root()->property("model").value<KivOnboardingModel *>()->setName(
                 QStringLiteral("Avery Quinn"));
             ASSERT_TRUE(h.click(QStringLiteral("identityContinueButton")));
             ASSERT_TRUE(h.until([&] { return h.isVisible(QStringLiteral("worldMenuButton")); }));
         }},
        {"shell/KivIntegrationsPane.qml",
         {QStringLiteral("--demo")},
         lumora::test::SettingsPageModels::properties(Look::connected)},
        {"reminders/KivScheduledReminderEditor.qml",
         {QStringLiteral("--demo")},
         {{QStringLiteral("reminderID"), QStringLiteral("R-LATER")}},
         withRecords},
    };
    return all;
}

bool isSheet(const QObject *popup) {
    for (const QMetaObject *meta = popup->metaObject(); meta; meta = meta->superClass())
        if (QByteArray(meta->className()).startsWith("KivSheet_")) return true;
    return false;
}

// One check per kind of popup: a row's menu stands for every row's ("rowMenu_<id>").
QString kindOf(const QObject *popup) {
    const QString name = popup->objectName();
    if (!name.isEmpty()) return name.section(QLatin1Char('_'), 0, 0);
    return QStringLiteral("text: ") + popup->property("text").toString();
}

} // namespace

TEST(QmlPopups, EveryPopupIsTheKitsAndReadsWhenOpen) {
    guiApp();
    for (const PopupPage &page : popupPages()) {
        SCOPED_TRACE(page.file);
        QmlPageHarness harness(page.flags);
        if (page.before) page.before(harness.state());
        ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/") + QLatin1String(page.file), page.properties),
                  nullptr)
            << harness.warnings().join('\n').toStdString();
        if (page.after) page.after(harness);
        harness.settle(50);
        std::set<QString> seen;
        int opened = 0;
        for (QObject *popup : harness.popups()) {
            // A submenu opens from its menu, and a sheet from its page (the page table does).
            const auto *parent = popup->property("parent").value<QQuickItem *>();
            if (isSheet(popup) || !parent || !parent->window() || !seen.insert(kindOf(popup)).second)
                continue;
            SCOPED_TRACE(kindOf(popup).toStdString());
            QMetaObject::invokeMethod(popup, "open");
            // One that never opens is a popup nobody can see: it fails here rather than pass
            // unchecked.
            ASSERT_TRUE(harness.until([&] { return popup->property("opened").toBool(); }));
            ++opened;
            const QStringList illegible = harness.contrastBreaches();
            EXPECT_TRUE(illegible.isEmpty()) << illegible.join('\n').toStdString();
            EXPECT_TRUE(harness.ruleBreaches().isEmpty()) << harness.ruleBreaches().join('\n').toStdString();
            QMetaObject::invokeMethod(popup, "close");
            ASSERT_TRUE(harness.until([&] { return !popup->property("visible").toBool(); }));
        }
        EXPECT_GT(opened, 0);
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
    }
}

// The planted default-style menu, beside the kit's: the style's light box is found and named.
TEST(QmlPopups, ADefaultStyleMenuIsFound) {
    guiApp();
    QmlPageHarness harness;
    const lumora::test::TempDir dir;
    QFile file(QString::fromStdString((dir / "Planted.qml").string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\nimport QtQuick.Controls\nimport LumoraKiv\n"
               "Rectangle { color: KivTheme.paper\n"
               "  KivMenu { objectName: \"kit\"; KivMenuItem { label: \"Keep personal\" } }\n"
               "  Menu { objectName: \"planted\"; MenuItem { text: \"Keep personal\" } } }\n");
    file.close();
    ASSERT_NE(harness.load(QUrl::fromLocalFile(file.fileName()).toString(), {}, {400, 300}), nullptr)
        << harness.warnings().join('\n').toStdString();
    QObject *planted = harness.find(QStringLiteral("planted"));
    QMetaObject::invokeMethod(planted, "open");
    ASSERT_TRUE(harness.until([&] { return planted->property("opened").toBool(); }));
    const QStringList breaches = harness.contrastBreaches();
    // The style's menu and its style entry, each named.
    ASSERT_EQ(breaches.size(), 2) << breaches.join('\n').toStdString();
    EXPECT_TRUE(breaches.front().startsWith(QStringLiteral("not the kit's popup: planted")));
    EXPECT_TRUE(breaches.back().startsWith(QStringLiteral("not the kit's control:")));
}

// A prominent button held down, and a group card with a person dragged over it.
TEST(QmlPopups, HeldAndDragOverStatesRead) {
    guiApp();
    {
        SCOPED_TRACE("held");
        QmlPageHarness harness;
        harness.state().start();
        harness.state().setMergeProposals({{"merge:a:b", "a", "b", "Jordan Reyes"}});
        ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/lists/KivRelationshipsWorkspaceView.qml")),
                  nullptr);
        harness.settle(50);
        QQuickItem *button = harness.item(QStringLiteral("mergeButton_0"));
        ASSERT_NE(button, nullptr);
        const QPoint centre =
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        QTest::mousePress(harness.window(), Qt::LeftButton, Qt::NoModifier, centre);
        ASSERT_TRUE(harness.until([&] { return button->property("down").toBool(); }));
        const QStringList illegible = harness.contrastBreaches();
        EXPECT_TRUE(illegible.isEmpty()) << illegible.join('\n').toStdString();
        QTest::mouseMove(harness.window(), QPoint(2, 2));
        QTest::mouseRelease(harness.window(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    }
    {
        SCOPED_TRACE("drag over");
        QmlPageHarness harness;
        harness.state().start();
        // Tall enough that the groups are in sight without scrolling.
        ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/lists/KivRelationshipsWorkspaceView.qml"), {},
                               {1180, 1600}),
                  nullptr);
        harness.settle(50);
        QQuickItem *card = harness.item(QStringLiteral("groupCard_") + kPopupGroupID);
        ASSERT_NE(card, nullptr);
        // A person on the move, as an unsorted chip is dragged: plain text over the card.
        QQmlComponent component(&harness.engine());
        component.setData("import QtQuick\nItem { property bool dragging: false; width: 4; height: 4\n"
                          "  Drag.keys: [\"text/plain\"]; Drag.active: dragging\n"
                          "  Drag.mimeData: ({ \"text/plain\": \"+15550100666\" }) }\n",
                          QUrl());
        std::unique_ptr<QQuickItem> person(qobject_cast<QQuickItem *>(component.create()));
        ASSERT_NE(person, nullptr) << component.errorString().toStdString();
        person->setParentItem(harness.window()->contentItem());
        person->setPosition(card->mapToScene(QPointF(card->width() / 2, card->height() / 2)));
        person->setProperty("dragging", true);
        // The card's tint eases in (its one Behavior): it is read once the colour has arrived.
        const auto easing = [card] {
            for (QObject *child : card->findChildren<QObject *>(Qt::FindDirectChildrenOnly))
                if (child->inherits("QQuickBehavior") &&
                    child->property("targetValue") != card->property("fill"))
                    return true;
            return false;
        };
        ASSERT_TRUE(harness.until([&] { return card->property("dropHovered").toBool() && !easing(); }));
        const QStringList illegible = harness.contrastBreaches();
        EXPECT_TRUE(illegible.isEmpty()) << illegible.join('\n').toStdString();
        person->setProperty("dragging", false);
    }
}
