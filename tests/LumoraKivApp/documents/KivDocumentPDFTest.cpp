// The PDF export: a real file checked with poppler's tools, and the styled text it prints.
#include "LumoraKivApp/documents/KivDocumentPDF.hpp"
#include "tests/support/HostileMarkdown.hpp"
#include "tests/support/QtTestSupport.hpp"
#include "tests/support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <QFont>
#include <QTextBlock>
#include <QTextDocument>

#include <string>
#include <vector>

namespace {

using lumora::test::runShell;
using lumora::test::TempDir;

// The final "-" sends the text to standard output, which runShell captures in `out`. The exit code
// is dropped, so a failed conversion only shows up as text missing from the caller's checks.
std::string pdfText(const std::string &path) { return runShell("pdftotext -layout '" + path + "' -").out; }

// Each fragment of one block: its text, point size, weight and italic.
struct PrintRun {
    std::string text;
    double points;
    int weight;
    bool italic;
    // Point sizes compare as exact doubles, which holds because the expected sizes are whole
    // numbers.
    bool operator==(const PrintRun &) const = default;
};

// Qt starts a new fragment wherever the character format changes, so a line in one style gives one
// run and an empty block gives none.
std::vector<PrintRun> runsOf(const QTextBlock &block) {
    std::vector<PrintRun> out;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const auto fragment = it.fragment();
        const QFont font = fragment.charFormat().font();
        out.push_back({fragment.text().toStdString(), font.pointSizeF(), font.weight(), font.italic()});
    }
    return out;
}

TEST(KivDocumentPDF, WritesALetterPageWithTheTitleFirst) {
    lumora::test::guiApp();
    // Only this test needs the command-line tools. The shell's && makes the exit code nonzero when
    // either one is missing.
    if (runShell("command -v pdftotext && command -v pdfinfo").exitCode != 0)
        GTEST_SKIP() << "poppler-utils is not installed (scripts/install-deps)";
    TempDir dir;
    const std::string path = (dir.path() / "out.pdf").string();
    // One line of each kind: a heading whose asterisks are to stay, a bullet, a rule and inline
    // bold.
    lumora::KivDocumentPDF::write(QStringLiteral("Quarterly memo"),
                                  QStringLiteral("# *x*\n- item\n---\nA **bold** word"),
                                  QString::fromStdString(path));
    // US Letter in points: 8.5 x 72 = 612 and 11 x 72 = 792.
    EXPECT_NE(runShell("pdfinfo '" + path + "'").out.find("612 x 792 pts"), std::string::npos);
    const std::string text = pdfText(path);
    // Equal positions mean that only spaces and line breaks come before the title.
    EXPECT_EQ(text.find("Quarterly memo"), text.find_first_not_of(" \n"));
    // The heading's asterisks and the rule print as typed, while the bold markers are gone.
    for (const char *expected : {"*x*", "---", "A bold word"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // The bullet glyph and its spaces are part of the printed line.
    const auto bullet = text.find("\u2022");
    // Stops here when there is no bullet, since the offsets below are counted from it.
    ASSERT_NE(bullet, std::string::npos) << text;
    const auto item = text.find_first_not_of(' ', bullet + std::string("\u2022").size());
    // The bullet takes three bytes in UTF-8, hence size() and not 1. Strictly greater means at
    // least one space follows the glyph.
    EXPECT_GT(item, bullet + std::string("\u2022").size()) << text;
    EXPECT_EQ(text.compare(item, 4, "item"), 0) << text;
    EXPECT_EQ(text.find("# *x*"), std::string::npos);
}

TEST(KivDocumentPDF, EmptyBodyIsTheTitleAndOneEmptyLine) {
    lumora::test::guiApp();
    const auto document = lumora::KivDocumentPDF::attributed(QStringLiteral("Title"), QString());
    // toPlainText() puts a newline between blocks, so the one after "Title" comes from the second,
    // empty block.
    EXPECT_EQ(document->toPlainText(), QStringLiteral("Title\n"));
    EXPECT_EQ(document->blockCount(), 2);
}

TEST(KivDocumentPDF, StylesEachLineKind) {
    lumora::test::guiApp();
    // Six body lines after the title make seven blocks. Three asterisks alone stay literal body
    // text, but around a word they make it semi-bold and italic.
    const auto document = lumora::KivDocumentPDF::attributed(
        QStringLiteral("T"), QStringLiteral("## x\n# *y*\n- **b** *i*\n***\n***urgent***\nplain"));
    const struct {
        std::vector<PrintRun> runs;
        qreal indent;
    } expected[] = {
        {{{"T", 20, QFont::Bold, false}}, 0},
        {{{"x", 14, QFont::DemiBold, false}}, 0},
        {{{"*y*", 16, QFont::Bold, false}}, 0},
        {{{"\u2022  ", 12, QFont::Normal, false},
          {"b", 12, QFont::DemiBold, false},
          {" ", 12, QFont::Normal, false},
          {"i", 12, QFont::Normal, true}},
         14},
        {{{"***", 12, QFont::Normal, false}}, 0},
        {{{"urgent", 12, QFont::DemiBold, true}}, 0},
        {{{"plain", 12, QFont::Normal, false}}, 0},
    };
    // The loop below steps through blocks and expectations together, so the counts must match
    // before it starts.
    ASSERT_EQ(document->blockCount(), static_cast<int>(std::size(expected)));
    QTextBlock block = document->begin();
    for (const auto &e : expected) {
        SCOPED_TRACE(block.text().toStdString());
        EXPECT_EQ(runsOf(block), e.runs);
        EXPECT_EQ(block.blockFormat().leftMargin(), e.indent);
        block = block.next();
    }
}

TEST(KivDocumentPDF, ProposesASafeFileName) {
    const struct {
        const char *title;
        // Only a truly empty title gets the default name; two spaces stay as they are. A slash, a
        // tab and a control character each become one hyphen, so the four characters of the last
        // title give "a-b-".
        const char *name;
    } cases[] = {{"", "Document"}, {"  ", "  "}, {"Q3/Q4 plan", "Q3-Q4 plan"}, {"a\tb\x01", "a-b-"}};
    for (const auto &c : cases)
        EXPECT_EQ(lumora::KivDocumentPDF::proposedName(QString::fromUtf8(c.title)).toStdString(), c.name)
            << c.title;
}

} // namespace

// Markdown that used to overrun the inline renderer prints: its text comes out and lays out.
TEST(KivDocumentPDF, HostileMarkdownLaysOut) {
    lumora::test::guiApp();
    for (const auto &c : lumora::test::hostileMarkdown()) {
        SCOPED_TRACE(c.name);
        const auto document =
            lumora::KivDocumentPDF::attributed(QStringLiteral("T"), QString::fromStdString(c.text));
        // The page size is what splits the text into pages, and asking for the page count makes Qt
        // finish the layout, so the whole text is laid out here.
        document->setPageSize(QSizeF(500, 680));
        EXPECT_GE(document->pageCount(), 1);
        EXPECT_TRUE(document->toPlainText().contains(QString::fromStdString(c.shown)));
    }
}
