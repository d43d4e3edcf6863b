#pragma once
// A document's title and Markdown body printed to a PDF file: US Letter (612 x 792 points),
// margins of 56, the body read with the screen's line prefixes at print sizes of its own.
// Headings print their text as written; bullets and paragraphs get inline bold and italic.
// Main thread (Qt's text layout and font database).
#include <QByteArray>
#include <QString>

#include <memory>

class QTextDocument;

namespace lumora::KivDocumentPDF {

// The whole styled text that `write` prints, one block per line, the title first.
std::unique_ptr<QTextDocument> attributed(const QString &title, const QString &markdown);
// The printed file's bytes; empty when nothing could be painted.
QByteArray pdf(const QString &title, const QString &markdown);
// Writes the printed file whole over `path` (a document the user hands on: an earlier file keeps
// its mode, a link is followed). Throws brevane::FileError, with an earlier file left as it was, for
// a path that is not a regular file (never opened) or a write that failed or fell short.
void write(const QString &title, const QString &markdown, const QString &path);
// The file name a save dialog proposes: the title with "/" and control characters replaced,
// "Document" when the title is empty.
QString proposedName(const QString &title);

} // namespace lumora::KivDocumentPDF
