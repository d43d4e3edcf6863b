// agent_answer: a finished Ask answer of 10,000 lines (--lines N for another size) in the real
// answer card (KivAgentTurn.qml) offscreen, scrolled a third of a screen at a time from its start
// to its end; each step timed from the change to the first frame drawn after it. Beside it, in
// the same run: a frame drawn with nothing changed (the floor), and the same answer as one text
// item in a flickable scrolled the same way, as the card used to show it. Target: a scroll step
// within 16 ms, and within 2x the unchanged frame.
#include "bench/BenchSupport.hpp"

#include "LumoraKivApp/agent/KivAgentRichText.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace RichText = lumora::KivAgentRichText;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One QML item in a window of its own; frames timed from a change to the first frame after it.
class Stage {
  public:
    Stage(const QByteArray &qml, const QVariantMap &properties) {
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        m_window.resize(900, 900);
        QQmlComponent component(&m_engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/bench/answer.qml")));
        m_root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
        if (!m_root) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            std::exit(1);
        }
        m_root->setParentItem(m_window.contentItem());
        m_root->setSize(QSizeF(860, 860));
        m_window.show();
        toFrame([] {});
    }
    ~Stage() { m_root.reset(); }

    template <class F> double toFrame(F &&change) {
        bool drawn = false;
        const auto connection =
            QObject::connect(&m_window, &QQuickWindow::frameSwapped, [&] { drawn = true; });
        QElapsedTimer timer;
        timer.start();
        change();
        m_window.update();
        while (!drawn && timer.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        QObject::disconnect(connection);
        return static_cast<double>(timer.nsecsElapsed()) / 1e9;
    }
    void settle(int ms = 30) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QQuickItem *find(const QString &name) { return m_root->findChild<QQuickItem *>(name); }
    QQuickItem *root() { return m_root.get(); }

    double unchangedFrame() {
        std::vector<double> frames;
        for (int i = 0; i < 6; ++i) {
            frames.push_back(toFrame([] {}));
            settle();
        }
        return median(frames);
    }
    // Steps of a third of `view`'s height from its start to its end; each step's frame.
    std::vector<double> scroll(QQuickItem *view) {
        std::vector<double> frames;
        const double step = view->height() / 3;
        for (double y = step;; y += step) {
            const double end = view->property("contentHeight").toDouble() - view->height();
            frames.push_back(toFrame([&] { view->setProperty("contentY", std::min(y, end)); }));
            if (y >= end || frames.size() >= 600) break;
        }
        return frames;
    }

  private:
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
};

void report(const char *what, const std::vector<double> &frames, double floor) {
    const double typical = median(frames);
    const double slowest = *std::max_element(frames.begin(), frames.end());
    std::printf("%-28s %4zu steps   median %7.2f ms (%5.1fx floor)   slowest %7.2f ms   %s\n", what,
                frames.size(), typical * 1e3, typical / floor, slowest * 1e3,
                typical <= 0.016 && typical <= 2 * floor ? "within" : "OVER");
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::size_t lines = 10'000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--lines") lines = std::stoul(argv[i + 1]);
    std::string text;
    for (std::size_t i = 0; i < lines; ++i)
        text += "Line " + std::to_string(i) + ": call **Ann** about [the deck](https://x.org/d) today.\n";
    QStringList pieces;
    const double split = bench::best(3, [&] {
        pieces.clear();
        for (const std::string &piece : RichText::pieces(text))
            pieces.push_back(QString::fromStdString(piece));
    });
    const QString whole = QString::fromStdString(RichText::richText(text));
    std::printf("%zu lines, %zu bytes, %lld pieces (made in %.1f ms)\n", lines, text.size(),
                static_cast<long long>(pieces.size()), split * 1e3);

    double floor = 0;
    std::vector<double> card, single;
    {
        Stage stage("import LumoraKiv\nKivAgentTurn {}",
                    {{QStringLiteral("resultID"), QStringLiteral("R1")},
                     {QStringLiteral("query"), QStringLiteral("Everything?")},
                     {QStringLiteral("title"), QStringLiteral("The whole plan")},
                     {QStringLiteral("summaryPieces"), pieces},
                     {QStringLiteral("summaryMaxHeight"), 700.0},
                     {QStringLiteral("contacts"), QVariantList{}},
                     {QStringLiteral("moreContacts"), QString()},
                     {QStringLiteral("actions"), QVariantList{}},
                     {QStringLiteral("canSave"), false},
                     {QStringLiteral("saved"), false}});
        stage.settle(200);
        floor = stage.unchangedFrame();
        QQuickItem *view = stage.find(QStringLiteral("agentTurnSummaryView"));
        if (!view) {
            std::fprintf(stderr, "no answer view\n");
            return 1;
        }
        card = stage.scroll(view);
    }
    {
        // The answer as one text item, as the card showed it before.
        Stage stage("import QtQuick\nimport LumoraKiv\nFlickable { id: f; property string html; "
                    "contentHeight: t.height; clip: true; "
                    "KivInlineMarkdownText { id: t; width: f.width; html: f.html; font.pixelSize: 12 } }",
                    {{QStringLiteral("html"), whole}});
        stage.settle(200);
        single = stage.scroll(stage.root());
    }
    std::printf("a frame with nothing changed: %.2f ms (median of 6)\n", floor * 1e3);
    report("answer card, scroll step", card, floor);
    report("one text item, scroll step", single, floor);
    return 0;
}
