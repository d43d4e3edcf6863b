// Every symbol the Lists page can draw has a glyph: the names written in its QML, the ones its
// models hand out, and those of the groups a suggestion or the sample workspace makes.
#include "tests/support/QtTestSupport.hpp"

#include "LumoraKivApp/lists/KivNewGroupEditorModel.hpp"
#include "LumoraKivApp/lists/KivWorkspaceModel.hpp"
#include "LumoraKivApp/shell/KivSampleData.hpp"
#include "LumoraKivApp/shell/KivSymbol.hpp"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <set>

TEST(ListsSymbols, EveryNameResolves) {
    lumora::test::guiApp();
    std::set<QString> names;
    // Literal symbol names in the page's QML: `name: "x.y"` and `symbol: "x.y"`.
    const QRegularExpression literal(QStringLiteral(R"((?:name|symbol): \"([a-z0-9]+(?:\.[a-z0-9]+)+)\")"));
    QDirIterator files(QStringLiteral(":/LumoraKiv/lists"), {QStringLiteral("*.qml")}, QDir::Files);
    int fileCount = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ++fileCount;
        auto matches = literal.globalMatch(QString::fromUtf8(file.readAll()));
        while (matches.hasNext())
            names.insert(matches.next().captured(1));
    }
    EXPECT_GE(fileCount, 9);
    EXPECT_TRUE(names.count(QStringLiteral("chevron.right")));

    for (const auto &card : KivWorkspaceModel().liveCards())
        names.insert(QString::fromStdString(card.symbol));
    for (const auto &symbol : KivNewGroupEditorModel::symbols())
        names.insert(symbol);
    for (const auto category : brevane::KivRelationshipClassifier::kAllCategories)
        names.insert(QString::fromStdString(lumora::KivRelationshipGroup::suggested(category, {}).symbol));
    for (const auto &group : lumora::KivSampleData::dispositions(brevane::Date()).relationshipGroups)
        names.insert(QString::fromStdString(group.symbol));

    for (const auto &name : names)
        EXPECT_TRUE(KivSymbol::codepoint(name).has_value()) << name.toStdString();
}
