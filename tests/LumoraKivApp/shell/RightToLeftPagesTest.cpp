// Right-to-left names on every page with rows: an Arabic and a Hebrew contact, a Hebrew group and
// documents for both, over the started sample workspace. Wherever a name is set into a longer
// line it is direction-isolated, and a name shown alone reads from its text's leading edge,
// beside its icon, not flipped across the row.
#include "tests/support/QmlPageHarness.hpp"
#include "tests/support/QtTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using lumora::test::guiApp;
using lumora::test::QmlPageHarness;

const std::string kArabic = "\u0639\u0644\u064A";            // Ali
const std::string kHebrew = "\u05D3\u05E0\u05D4";            // Dana
const std::string kHebrewGroup = "\u05E6\u05D5\u05D5\u05EA"; // team
const char *kArabicHandle = "+15550100111";
const char *kHebrewHandle = "+15550100222";

QStringList names() {
    return {QString::fromStdString(kArabic), QString::fromStdString(kHebrew),
            QString::fromStdString(kHebrewGroup)};
}

void rightToLeftWorkspace(KivAppState &s) {
    s.start();
    auto known = s.names();
    known[kArabicHandle] = kArabic;
    known[kHebrewHandle] = kHebrew;
    s.setNames(known);
    auto decisions = s.dispositions();
    if (!decisions.relationshipGroups.empty()) decisions.relationshipGroups.front().name = kHebrewGroup;
    s.setDispositions(decisions);
    auto documents = s.documentList();
    brevane::KivDocument note;
    note.id = "D0000000-0000-0000-0000-0000000000A1";
    note.title = "Intro";
    note.body = "Hello";
    note.createdAt = note.updatedAt = s.now().adding(-50 * 60);
    note.personName = kArabic;
    note.handleID = kArabicHandle;
    documents.insert(documents.begin(), note);
    note.id = "D0000000-0000-0000-0000-0000000000A2";
    note.title = kHebrew;
    note.personName = kHebrew;
    note.handleID = kHebrewHandle;
    documents.insert(documents.begin(), note);
    s.setDocumentList(documents);
    s.setSelectedDocumentID(note.id);
}

struct Page {
    const char *file;
    const char *shows;
    std::function<void(KivAppState &)> then = {};
    QVariantMap properties = {};
};

TEST(RightToLeftPages, NamesAreIsolatedInTheirLinesAndReadBesideTheirIcons) {
    guiApp();
    const Page pages[] = {
        {"shell/KivMainView.qml", "deskView"},
        {"shell/KivMainView.qml", "peopleList", [](KivAppState &s) { s.setTab(KivAppState::Tab::contacts); }},
        {"shell/KivMainView.qml", "relationshipsWorkspace",
         [](KivAppState &s) { s.setTab(KivAppState::Tab::relationships); }},
        {"documents/KivDocumentsView.qml", "documentEditor"},
        {"people/KivPersonPageView.qml", "personName", {}, {{QStringLiteral("handleID"), kArabicHandle}}},
    };
    for (const Page &page : pages) {
        SCOPED_TRACE(testing::Message() << page.file << " -> " << page.shows);
        QmlPageHarness harness;
        rightToLeftWorkspace(harness.state());
        if (page.then) page.then(harness.state());
        ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/") + QLatin1String(page.file), page.properties),
                  nullptr)
            << harness.warnings().join('\n').toStdString();
        harness.settle(50);
        EXPECT_TRUE(harness.isVisible(QLatin1String(page.shows)));
        int shown = 0;
        for (const QQuickItem *item : harness.allItems())
            if (item->isVisible() && item->property("text").toString().contains(names().front())) ++shown;
        EXPECT_GT(shown, 0) << "the Arabic name is on the page";
        const QStringList breaches = harness.directionBreaches(names());
        EXPECT_TRUE(breaches.isEmpty()) << breaches.join('\n').toStdString();
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
    }
}

} // namespace
