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

void rightToLeftWorkspace(KivAppState &s, const std::string &arabic = kArabic,
                          const std::string &hebrew = kHebrew, const std::string &group = kHebrewGroup) {
    s.start();
    auto known = s.names();
    known[kArabicHandle] = arabic;
    known[kHebrewHandle] = hebrew;
    s.setNames(known);
    auto decisions = s.dispositions();
    if (!decisions.relationshipGroups.empty()) decisions.relationshipGroups.front().name = group;
    s.setDispositions(decisions);
    auto documents = s.documentList();
    brevane::KivDocument note;
    note.id = "D0000000-0000-0000-0000-0000000000A1";
    note.title = "Intro";
    note.body = "Hello";
    note.createdAt = note.updatedAt = s.now().adding(-50 * 60);
    note.personName = arabic;
    note.handleID = kArabicHandle;
    documents.insert(documents.begin(), note);
    note.id = "D0000000-0000-0000-0000-0000000000A2";
    note.title = hebrew;
    note.personName = hebrew;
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

const Page kPages[] = {
    {"shell/KivMainView.qml", "deskView"},
    {"shell/KivMainView.qml", "peopleList", [](KivAppState &s) { s.setTab(KivAppState::Tab::contacts); }},
    {"shell/KivMainView.qml", "relationshipsWorkspace",
     [](KivAppState &s) { s.setTab(KivAppState::Tab::relationships); }},
    {"documents/KivDocumentsView.qml", "documentEditor"},
    {"people/KivPersonPageView.qml", "personName", {}, {{QStringLiteral("handleID"), kArabicHandle}}},
};

TEST(RightToLeftPages, NamesAreIsolatedInTheirLinesAndReadBesideTheirIcons) {
    guiApp();
    for (const Page &page : kPages) {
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

// Names carrying their own direction controls (an isolate left open, a PDI that would close ours
// and an override after it, an embedding) on the same pages: every line of ours that holds one
// keeps its own words in their written order.
TEST(RightToLeftPages, ANamesOwnDirectionControlsLeaveOurWordsInOrder) {
    guiApp();
    const std::string arabic = kArabic + "\u2067";
    const std::string mallory = "Mal\u2069\u202Elory";
    const std::string group = "\u202B" + kHebrewGroup;
    const QStringList hostile{QString::fromStdString(arabic), QString::fromStdString(mallory),
                              QString::fromStdString(group)};
    int composed = 0; // lines of ours holding Mallory, on all pages
    for (const Page &page : kPages) {
        SCOPED_TRACE(testing::Message() << page.file << " -> " << page.shows);
        QmlPageHarness harness;
        rightToLeftWorkspace(harness.state(), arabic, mallory, group);
        if (page.then) page.then(harness.state());
        ASSERT_NE(harness.load(QStringLiteral("qrc:/LumoraKiv/") + QLatin1String(page.file), page.properties),
                  nullptr)
            << harness.warnings().join('\n').toStdString();
        harness.settle(50);
        for (const QQuickItem *item : harness.allItems()) {
            const QString text = item->property("text").toString();
            if (item->isVisible() && text.contains(QStringLiteral("Mal")) &&
                text.contains(QStringLiteral("lory")) && text.contains(QChar(0x00B7)))
                ++composed;
        }
        const QStringList breaches = harness.orderBreaches(hostile);
        EXPECT_TRUE(breaches.isEmpty()) << breaches.join('\n').toStdString();
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
    }
    EXPECT_GT(composed, 0);
}

} // namespace
