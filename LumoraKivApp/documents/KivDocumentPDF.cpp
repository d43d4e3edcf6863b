/*
 * Prints a document's title and Markdown body as a US Letter PDF and derives a file name from the
 * title. The Markdown is split into typed lines, each becoming one block of a QTextDocument, which
 * is then laid out against the PDF writer and painted page by page into memory. Only a complete
 * result goes on to the atomic file write. Nothing is kept between calls, and failures to print
 * reach the caller as a FileError.
 */
#include "LumoraKivApp/documents/KivDocumentPDF.hpp"

#include "LumoraKivApp/desk/KivInlineMarkdown.hpp"
#include "LumoraKivApp/documents/KivMarkdownLines.hpp"

#include "Brevane/foundation/Files.hpp"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cstddef>
#include <string_view>

namespace lumora::KivDocumentPDF {

namespace {

using KivMarkdownLines::Kind;

// In points, and it must agree with the Letter size given to the writer in pdf(). Less the
// margins, the body area is 612 - 112 = 500 wide and 792 - 112 = 680 high.
constexpr qreal kPaperWidth = 612;
constexpr qreal kPaperHeight = 792;
constexpr qreal kMargin = 56;
constexpr qreal kBodyWidth = kPaperWidth - 2 * kMargin;
constexpr qreal kBodyHeight = kPaperHeight - 2 * kMargin;

QTextCharFormat characters(qreal points, QFont::Weight weight, bool italic = false) {
    QFont font = QGuiApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    font.setItalic(italic);
    QTextCharFormat format;
    format.setFont(font);
    // Paper is white in either appearance, so the text is always black.
    format.setForeground(Qt::black);
    return format;
}

// Margins are in points; bodyLine sets the line height to 115 percent, which headings and blank
// lines go without.
QTextBlockFormat spacing(qreal before, qreal after, qreal indent = 0, bool bodyLine = false) {
    QTextBlockFormat format;
    format.setTopMargin(before);
    format.setBottomMargin(after);
    format.setLeftMargin(indent);
    if (bodyLine) format.setLineHeight(115, QTextBlockFormat::ProportionalHeight);
    return format;
}

// A paragraph or bullet: every inline run 12 points, bold runs semibold, italic runs italic,
// struck runs struck through.
void appendInline(QTextCursor &cursor, const std::string &text, qreal indent) {
    cursor.insertBlock(spacing(0, 4, indent, true), characters(12, QFont::Normal));
    KivInlineMarkdown::BreakOpportunities breakable;
    for (const auto &run : KivInlineMarkdown::runs(text)) {
        QString chunk = QString::fromStdString(breakable(run.text));
        // insertText would start a new block at a line feed; a line separator breaks the line but
        // stays in this paragraph, with its indent and margins.
        chunk.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextCharFormat format = characters(12, run.bold ? QFont::DemiBold : QFont::Normal, run.italic);
        format.setFontStrikeOut(run.strike);
        cursor.insertText(chunk, format);
    }
}

// Headings print their text as written: no inline styling.
void appendHeading(QTextCursor &cursor, const std::string &text, const QTextBlockFormat &block,
                   const QTextCharFormat &format) {
    cursor.insertBlock(block, format);
    cursor.insertText(QString::fromStdString(KivInlineMarkdown::BreakOpportunities()(text)), format);
}

} // namespace

std::unique_ptr<QTextDocument> attributed(const QString &title, const QString &markdown) {
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    document->setTextWidth(kBodyWidth);
    QTextCursor cursor(document.get());
    // One edit: the layout runs once at the end, not after every run of a growing line.
    cursor.beginEditBlock();
    // A new QTextDocument already holds one empty block, so the title formats that one; inserting
    // another would leave a blank line above it.
    cursor.setBlockFormat(spacing(0, 14));
    cursor.setBlockCharFormat(characters(20, QFont::Bold));
    cursor.insertText(title, characters(20, QFont::Bold));
    for (const auto &line : KivMarkdownLines::lines(markdown.toStdString())) {
        switch (line.kind) {
        case Kind::blank:
            cursor.insertBlock(QTextBlockFormat(), characters(12, QFont::Normal));
            break;
        case Kind::heading2:
            appendHeading(cursor, line.text, spacing(10, 4), characters(14, QFont::DemiBold));
            break;
        case Kind::heading1:
            appendHeading(cursor, line.text, spacing(12, 5), characters(16, QFont::Bold));
            break;
        case Kind::bullet:
            // The indent is the whole block's left margin, so wrapped lines start under the bullet
            // sign, not under its text.
            appendInline(cursor, "\u2022  " + line.text, 14);
            break;
        case Kind::divider: // printed as the text it is
        case Kind::paragraph:
            appendInline(cursor, line.text, 0);
            break;
        }
    }
    cursor.endEditBlock();
    return document;
}

QByteArray pdf(const QString &title, const QString &markdown) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point);
    // One device unit per point, so the layout below works in points.
    writer.setResolution(72);
    writer.setCreator(QStringLiteral("Ostrel"));
    writer.setTitle(title);
    auto document = attributed(title, markdown);
    // Fonts must be measured at the writer's 72 units per inch; at a screen's resolution the text
    // would not fit the point-based widths.
    document->documentLayout()->setPaintDevice(&writer);
    // A page height is what splits the layout into pages, so this comes before pageCount().
    document->setPageSize(QSizeF(kBodyWidth, kBodyHeight));
    QPainter painter;
    // Empty bytes are the failure signal that write() turns into a FileError.
    if (!painter.begin(&writer)) return {};
    const int pages = document->pageCount();
    for (int page = 0; page < pages; ++page) {
        // Painting begins on a first page that already exists; a new one is needed only from the
        // second on.
        if (page > 0) writer.newPage();
        painter.save();
        // The layout is one tall strip. Page index 2 starts at 2 * 680 = 1360, so the strip moves
        // up by 1360 and only 1360 to 2040 is drawn.
        painter.translate(0, -page * kBodyHeight);
        document->drawContents(&painter, QRectF(0, page * kBodyHeight, kBodyWidth, kBodyHeight));
        painter.restore();
    }
    // Ending the painter finishes the PDF in the buffer, so bytes are complete only after this.
    painter.end();
    return bytes;
}

void write(const QString &title, const QString &markdown, const QString &path) {
    // A pipe or a folder at the path is refused before anything is printed.
    brevane::files::refuseUnlessRegularFile(path.toStdString());
    // Printed wholly in memory first, so a failed print leaves a file already at the path
    // untouched.
    const QByteArray bytes = pdf(title, markdown);
    if (bytes.isEmpty()) throw brevane::FileError("cannot print " + path.toStdString());
    brevane::files::writeAtomicOutput(
        path.toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
        brevane::files::OutputAccess::document);
}

// Slashes and control characters each become a hyphen, so "Q3/Q4 plan" gives "Q3-Q4 plan". The
// caller adds the suffix.
QString proposedName(const QString &title) {
    if (title.isEmpty()) return QStringLiteral("Document");
    QString name;
    for (const QChar c : title)
        name += (c == QLatin1Char('/') || c.category() == QChar::Other_Control) ? QLatin1Char('-') : c;
    return name;
}

} // namespace lumora::KivDocumentPDF
