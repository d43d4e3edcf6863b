#pragma once
// A document's title and Markdown body printed to a PDF file: US Letter (612 x 792 points),
// margins of 56, the body read with the screen's line prefixes at print sizes of its own.
// Headings print their text as written; bullets and paragraphs get inline bold and italic.
// Main thread (Qt's text layout and font database).
#include <QString>

#include <memory>

class QTextDocument;

namespace lumora::KivDocumentPDF {

// The whole styled text that `write` prints, one block per line, the title first.
std::unique_ptr<QTextDocument> attributed(const QString &title, const QString &markdown);
// Prints to `path`; false, with nothing opened, for a path that is not a regular file (a pipe
// would block), and false for a destination that cannot be written (nothing is left there).
bool write(const QString &title, const QString &markdown, const QString &path);
// The file name a save dialog proposes: the title with "/" and control characters replaced,
// "Document" when the title is empty.
QString proposedName(const QString &title);

} // namespace lumora::KivDocumentPDF
