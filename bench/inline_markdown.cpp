// inline_markdown: the inline Markdown renderer over the lines that used to overrun it (200,000
// stars or underscores, a megabyte of nested **_~~, 100,000 brackets), on each surface that uses
// it: the renderer alone, the Documents page (its rich text, then Qt's import and layout at the
// page's width), an Agent answer, the Desk brief, and the PDF's styled text laid out in pages.
// The floor, measured in the same run: one escaping pass over the same bytes. Target: each
// surface well under a second, the renderer within a small multiple of the floor; prints both.
#include "bench/BenchSupport.hpp"

#include "LumoraKivApp/agent/KivAgentRichText.hpp"
#include "LumoraKivApp/desk/KivInlineMarkdown.hpp"
#include "LumoraKivApp/documents/KivDocumentPDF.hpp"
#include "LumoraKivApp/documents/KivMarkdownRichText.hpp"

#include <QGuiApplication>
#include <QString>
#include <QTextDocument>

#include <cstdio>
#include <string>
#include <vector>

using bench::best;

namespace {

volatile std::size_t sink = 0;

struct Case {
    const char *name;
    std::string text;
};

std::vector<Case> cases() {
    std::string nested;
    constexpr std::size_t kLevels = (std::size_t{1} << 20) / 10;
    for (std::size_t i = 0; i < kLevels; ++i)
        nested += "**_~~";
    nested += "deep";
    for (std::size_t i = 0; i < kLevels; ++i)
        nested += "~~_**";
    return {{"200,000 *", std::string(200'000, '*')},
            {"200,000 _", std::string(200'000, '_')},
            {"1 MiB nested **_~~", std::move(nested)},
            {"100,000 [", std::string(100'000, '[')}};
}

// What a rich-text item does with the page's html: import it and lay it out at its width.
std::size_t laidOut(const std::string &html, qreal width) {
    QTextDocument document;
    document.setTextWidth(width);
    document.setHtml(QString::fromStdString(html));
    return static_cast<std::size_t>(document.size().height());
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    constexpr int kRuns = 3;
    namespace Markdown = lumora::KivInlineMarkdown;
    std::printf("%-20s %9s %9s %7s %11s %11s %9s %9s %9s\n", "case", "floor", "renderer", "ratio",
                "documents", "+layout", "agent", "desk", "pdf");
    for (const Case &c : cases()) {
        const double floor = best(kRuns, [&] { sink = Markdown::escape(c.text).size(); });
        const double renderer = best(kRuns, [&] { sink = Markdown::toRichText(c.text).size(); });
        std::string html;
        const double documents =
            best(kRuns, [&] { html = lumora::KivMarkdownRichText::html(c.text, "#888888"); });
        const double layout = best(kRuns, [&] { sink = laidOut(html, 640); });
        const double agent = best(kRuns, [&] { sink = lumora::KivAgentRichText::richText(c.text).size(); });
        const double desk =
            best(kRuns, [&] { sink = Markdown::keepingSpaces(Markdown::toRichText(c.text)).size(); });
        const QString markdown = QString::fromStdString(c.text);
        const double pdf = best(kRuns, [&] {
            const auto document = lumora::KivDocumentPDF::attributed(QStringLiteral("Title"), markdown);
            document->setPageSize(QSizeF(500, 680));
            sink = static_cast<std::size_t>(document->pageCount());
        });
        std::printf("%-20s %7.2fms %7.2fms %6.1fx %9.2fms %9.2fms %7.2fms %7.2fms %7.2fms\n", c.name,
                    floor * 1e3, renderer * 1e3, renderer / floor, documents * 1e3, layout * 1e3, agent * 1e3,
                    desk * 1e3, pdf * 1e3);
    }
    return 0;
}
