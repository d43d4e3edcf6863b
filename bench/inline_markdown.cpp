// inline_markdown: the passes over model-written text, against a floor measured in the same run
// (one escaping pass over the same bytes), each at three sizes to show how it grows.
//  1. The lines that used to overrun the inline renderer (200,000 stars or underscores, a megabyte
//     of nested **_~~, 100,000 brackets, 25,000 links left open) on each surface that uses it:
//     the renderer alone, the Documents page (its rich text, then Qt's import and layout at the
//     page's width), an Agent answer, the Desk brief, and the PDF's styled text laid out in pages.
//  2. The Agent answer's heading pass, the phone's plain text of links left open, a Documents
//     body of one long line (ASCII and "é"), and an answer streamed in small pieces.
//  3. A long line on screen, time to the first frame drawn: the raw editor and the Agent answer of
//     text that is not UTF-8, each against the rendered view of the same line.
// Target: every pass within a small multiple of its floor at every size; the raw editor and the
// fallback within 2x the rendered view.
#include "bench/PageBench.hpp"

#include "LumoraKivApp/agent/KivAgentRichText.hpp"
#include "LumoraKivApp/desk/KivInlineMarkdown.hpp"
#include "LumoraKivApp/documents/KivDocumentEditorModel.hpp"
#include "LumoraKivApp/documents/KivDocumentPDF.hpp"
#include "LumoraKivApp/documents/KivMarkdownRichText.hpp"
#include "LumoraKivApp/state/KivCoreNeighbours.hpp"

#include "Brevane/intelligence/KivChannelFormatting.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>
#include <QTextDocument>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using bench::best;
namespace fs = std::filesystem;

namespace {

volatile std::size_t sink = 0;
namespace Markdown = lumora::KivInlineMarkdown;

struct Case {
    const char *name;
    std::string text;
};

std::string repeat(std::string_view unit, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes)
        out += unit;
    return out;
}

std::vector<Case> hostileCases() {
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
            {"100,000 [", std::string(100'000, '[')},
            {"25,000 [a](", repeat("[a](", 100'000)}};
}

// What a rich-text item does with the page's html: import it and lay it out at its width.
std::size_t laidOut(const std::string &html, qreal width) {
    QTextDocument document;
    document.setTextWidth(width);
    document.setHtml(QString::fromStdString(html));
    return static_cast<std::size_t>(document.size().height());
}

void surfaces() {
    constexpr int kRuns = 3;
    std::printf("\n1. hostile lines on every surface\n");
    std::printf("%-20s %9s %9s %7s %11s %11s %9s %9s %9s\n", "case", "floor", "renderer", "ratio",
                "documents", "+layout", "agent", "desk", "pdf");
    for (const Case &c : hostileCases()) {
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
}

const char *const kAnswerLines = "## Plan\nCall **Ann** about [the deck](https://x.org/d) today.\n";

// One streamed update as the Agent page's model makes it: the text taken and the open part for
// the live item (closed blocks are read once, when they close).
void liveUpdate(lumora::KivAgentRichText::Streamed &live, std::string_view text) {
    live.update(text);
    sink = live.open().size();
}

// An answer streamed in pieces of 8 bytes, every update made as the live turn makes it.
double streamed(const std::string &answer) {
    return best(2, [&] {
        lumora::KivAgentRichText::Streamed live;
        for (std::size_t end = 8; end < answer.size() + 8; end += 8)
            liveUpdate(live, std::string_view(answer).substr(0, std::min(end, answer.size())));
    });
}

struct Pass {
    const char *name;
    std::function<std::string(std::size_t)> text; // the input at a size in bytes
    std::function<void(const std::string &)> run;
    std::size_t sizes[3];
};

void passes() {
    const std::vector<Pass> all = {
        {"heading pass, #...#",
         [](std::size_t n) { return std::string(n, '#') + " x"; },
         [](const std::string &t) { sink = lumora::KivAgentRichText::rewriteHeadings(t).size(); },
         {25'000, 50'000, 100'000}},
        {"agent answer, #...#",
         [](std::size_t n) { return std::string(n, '#') + " x"; },
         [](const std::string &t) { sink = lumora::KivAgentRichText::richText(t).size(); },
         {25'000, 50'000, 100'000}},
        {"phone, [a]([a](...",
         [](std::size_t n) { return repeat("[a](", n); },
         [](const std::string &t) { sink = brevane::KivChannelFormatting::plainText(t).size(); },
         {20'000, 40'000, 80'000}},
        {"documents, ASCII line",
         [](std::size_t n) { return std::string(n, 'x'); },
         [](const std::string &t) { sink = laidOut(lumora::KivMarkdownRichText::html(t, "#888888"), 640); },
         {256 << 10, 512 << 10, 1 << 20}},
        {"documents, \u00E9 line",
         [](std::size_t n) { return repeat("\u00E9", n); },
         [](const std::string &t) { sink = laidOut(lumora::KivMarkdownRichText::html(t, "#888888"), 640); },
         {256 << 10, 512 << 10, 1 << 20}},
    };
    std::printf("\n2. passes by size (floor: one escaping pass over the same bytes)\n");
    std::printf("%-24s %10s %10s %10s %8s\n", "pass", "bytes", "floor", "measured", "ratio");
    for (const Pass &pass : all) {
        for (const std::size_t size : pass.sizes) {
            const std::string text = pass.text(size);
            const double floor = best(3, [&] { sink = Markdown::escape(text).size(); });
            const double measured = best(2, [&] { pass.run(text); });
            std::printf("%-24s %10zu %8.2fms %8.2fms %7.1fx\n", pass.name, text.size(), floor * 1e3,
                        measured * 1e3, measured / floor);
        }
    }
    // The whole stream against one escaping pass over the final answer, and one update at its end
    // against rendering the whole answer, which each update used to do: short lines, then one
    // line of heading marks.
    std::printf("%-24s %10s %10s %10s %8s %12s %12s\n", "streamed answer", "bytes", "floor", "stream",
                "ratio", "one update", "whole text");
    const auto lines = [](std::size_t n) { return repeat(kAnswerLines, n); };
    const auto marks = [](std::size_t n) { return std::string(n, '#') + " x"; };
    const struct {
        const char *name;
        std::function<std::string(std::size_t)> text;
    } kinds[] = {{"  short lines", lines}, {"  one line of #", marks}};
    for (const auto &kind : kinds) {
        for (const std::size_t size : {20'000, 40'000, 80'000}) {
            const std::string answer = kind.text(size);
            const double floor = best(3, [&] { sink = Markdown::escape(answer).size(); });
            const double measured = streamed(answer);
            lumora::KivAgentRichText::Streamed live;
            live.update(std::string_view(answer).substr(0, answer.size() - 8));
            const double update = best(1, [&] { liveUpdate(live, answer); });
            const double whole = best(3, [&] { sink = lumora::KivAgentRichText::richText(answer).size(); });
            std::printf("%-24s %10zu %8.2fms %8.2fms %7.1fx %10.3fms %10.3fms\n", kind.name, answer.size(),
                        floor * 1e3, measured * 1e3, measured / floor, update * 1e3, whole * 1e3);
        }
    }
}

// The Agent answer's text item alone in a window: the answer's rich text in, drawn at its width.
class AnswerWindow {
  public:
    AnswerWindow() {
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        m_window.resize(700, 900);
        QQmlComponent component(&m_engine);
        component.setData("import LumoraKiv\nKivInlineMarkdownText { width: 640; font.pixelSize: 12 }",
                          QUrl(QStringLiteral("qrc:/bench/answer.qml")));
        m_text.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!m_text) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            std::exit(1);
        }
        m_text->setParentItem(m_window.contentItem());
        m_window.show();
    }
    ~AnswerWindow() { m_text.reset(); }
    double show(const std::string &html) {
        bool drawn = false;
        const auto connection =
            QObject::connect(&m_window, &QQuickWindow::frameSwapped, [&] { drawn = true; });
        QElapsedTimer timer;
        timer.start();
        m_text->setProperty("html", QString::fromStdString(html));
        m_window.update();
        while (!drawn && timer.elapsed() < 120'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        QObject::disconnect(connection);
        return static_cast<double>(timer.nsecsElapsed()) / 1e9;
    }

  private:
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_text;
};

// The real QML offscreen, each timed from the change to the first frame drawn after it: the
// Documents page's rendered view and raw editor, and an Agent answer rendered and not UTF-8.
void display(const fs::path &work) {
    const brevane::Date now = brevane::Date::now();
    // As AppBenchState, with the core's document store, so the page shows real documents.
    lumora::UserDefaults defaults(work / "defaults.json");
    lumora::KivTelemetry telemetry(defaults, lumora::BundleInfo::fromStrings({}), "Linux");
    lumora::KivPassServices services(telemetry);
    lumora::KivStandInNeighbours standIns;
    lumora::KivNeighbours neighbours = standIns.neighbours();
    neighbours.makeDocumentStore = [](const std::optional<fs::path> &folder) {
        return std::make_unique<lumora::KivDocumentStoreAdapter>(folder);
    };
    KivAppState state(
        brevane::PlatformPaths::rootedAt(work / "home"), lumora::KivLaunchFlags{}, [now] { return now; },
        services, std::move(neighbours));
    const auto add = [&](const std::string &title, const std::string &body) {
        auto document = state.documents().create(title, body, std::nullopt, std::nullopt, std::nullopt, now);
        state.setDocumentList(state.documents().list());
        return document.id;
    };
    const std::string shortID = add("Short", "A few words.");
    state.setSelectedDocumentID(shortID);
    bench::PageWindow page(state, "qrc:/LumoraKiv/documents/KivDocumentsView.qml", QSize(1100, 900));
    page.show();
    page.settle(200);
    auto *editor =
        page.item(QStringLiteral("documentEditor"))->property("editor").value<KivDocumentEditorModel *>();
    AnswerWindow answer;
    answer.show("A few words.");
    std::printf("\n3. a long line on screen, time to the first frame (load average %.1f)\n",
                bench::loadAverage());
    std::printf("%-8s %9s %10s %10s %6s %10s %10s %10s %6s\n", "bytes", "floor", "rendered", "raw", "ratio",
                "raw key", "answer", "not UTF-8", "ratio");
    for (const std::size_t size : {256U << 10, 512U << 10, 1U << 20}) {
        const std::string line(size, 'x');
        const double floor = best(3, [&] { sink = Markdown::escape(line).size(); });
        const std::string id = add("Long", line);
        const double rendered = page.toFrame([&] { state.setSelectedDocumentID(id); });
        page.settle(100);
        const double raw = page.toFrame([&] { editor->toggleEditing(); });
        page.settle(100);
        QQuickItem *field = page.item(QStringLiteral("bodyField"));
        field->forceActiveFocus();
        field->setProperty("cursorPosition", field->property("length"));
        const double key = page.toFrame([&] { QTest::keyClick(&page.window(), Qt::Key_Y); });
        page.settle(100);
        editor->toggleEditing();
        state.setSelectedDocumentID(shortID);
        state.deleteDocument(id);
        page.settle(100);
        const double shown = answer.show(lumora::KivAgentRichText::richText(line));
        answer.show("A few words.");
        const double fallback = answer.show(lumora::KivAgentRichText::richText(line + "\xff"));
        answer.show("A few words.");
        std::printf("%-8zu %7.2fms %8.0fms %8.0fms %5.2fx %8.0fms %8.0fms %8.0fms %5.2fx\n", size,
                    floor * 1e3, rendered * 1e3, raw * 1e3, raw / rendered, key * 1e3, shown * 1e3,
                    fallback * 1e3, fallback / shown);
    }
    // What the live turn's text items do with one more streamed piece at the end of an answer:
    // the open part is all they lay out again, where one item used to take the whole answer.
    std::printf("%-8s %10s %12s %12s\n", "answer", "blocks", "open part", "whole (was)");
    for (const std::size_t size : {20'000, 40'000, 80'000}) {
        const std::string text = repeat(kAnswerLines, size);
        lumora::KivAgentRichText::Streamed live;
        for (std::size_t end = 8; end < text.size(); end += 8)
            live.update(std::string_view(text).substr(0, end));
        answer.show(live.open());
        live.update(text);
        const double open = answer.show(live.open());
        answer.show(lumora::KivAgentRichText::richText(std::string_view(text).substr(0, text.size() - 8)));
        const double whole = answer.show(live.whole());
        answer.show("A few words.");
        std::printf("%-8zu %10zu %10.2fms %10.2fms\n", text.size(), live.blockCount(), open * 1e3,
                    whole * 1e3);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    surfaces();
    passes();
    const fs::path work = fs::temp_directory_path() / "lumora-bench-inline-markdown";
    fs::remove_all(work);
    display(work);
    fs::remove_all(work);
    return 0;
}
