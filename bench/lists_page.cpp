// lists_page: the real Lists page (KivRelationshipsWorkspaceView.qml) offscreen over 5,000 people,
// 3,333 of them on no list, and six lists (--people, --lists, --chats for other sizes): the first
// show, a drop of an unsorted person on a list card, a decision change (a person kept personal),
// and a list's group sheet: opened, its "Choose contact" picker opened, a name typed into it and
// a person chosen by Return; each timed from the change to the first frame drawn after it.
// Beside each, the rule: the state's reads the page shows (the three live counts, the saved
// lists' counts, each list's members and the unsorted people, in one pass) from a cold cache, as
// after new work; and a frame drawn with nothing changed. Targets: first show 500 ms, a drop,
// a decision or a sheet or picker opened 100 ms over the unchanged frame, a keystroke 16 ms; the
// memory after the sheet has been opened and closed again no more than after the first time.
#include "bench/PageBench.hpp"

#include "LumoraKivApp/lists/KivWorkspaceModel.hpp"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>

#include <filesystem>
#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace {

volatile std::size_t sink = 0;

// The C++ rule of the page: what it shows, computed from the state as it is now.
std::size_t listsRule(const KivAppState &state) {
    std::set<std::string> needsYou;
    for (const auto &item : state.visibleWorkItems())
        needsYou.insert(item.handleID);
    const auto &decisions = state.dispositions();
    const auto all = state.allRelationships();
    std::size_t personal = 0;
    std::map<std::string, std::vector<const KivAppState::Relationship *>> members;
    std::vector<const KivAppState::Relationship *> unsorted;
    for (const auto &r : all) {
        personal += decisions.mutedHandles.contains(r.handleID) ? 1 : 0;
        const auto group = decisions.primaryGroupByHandle.find(r.handleID);
        if (group == decisions.primaryGroupByHandle.end())
            unsorted.push_back(&r);
        else
            members[group->second].push_back(&r);
    }
    std::size_t saved = 0;
    for (const auto &list : decisions.savedSmartLists)
        saved += state.contacts(list).size();
    return needsYou.size() + personal + state.quietRelationships().size() + saved + members.size() +
           unsorted.size() + state.relationshipGroups().size();
}

// The rule from a cold cache: the state's kept summaries dropped first (untimed), as new work does.
double coldRule(KivAppState &state) {
    double fastest = 1e9;
    for (int i = 0; i < 5; ++i) {
        bench::dropKeptViews(state);
        fastest = std::min(fastest, bench::best(1, [&] { sink = listsRule(state); }));
    }
    return fastest;
}

void dropText(QQuickWindow &window, QQuickItem *target, const QString &text) {
    const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &dropped);
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bench::Sizes sizes(argc, argv);
    const fs::path work = fs::temp_directory_path() / "lumora-bench-lists-page";
    fs::remove_all(work);
    const brevane::Date now = brevane::Date::now();
    bench::AppBenchState fixture(work, now);
    KivAppState &state = fixture.state;
    bench::fillAddressBook(state, now, sizes.people, sizes.lists, sizes.chats);
    std::printf("%zu people, %zu unsorted, %zu lists, %zu group chats; load average %.2f\n",
                state.allRelationships().size(), state.ungroupedRelationships().size(),
                state.relationshipGroups().size(), sizes.chats, bench::loadAverage());

    const double rule = coldRule(state);
    const double save = bench::best(3, [&] { state.saveDispositions(); });

    std::optional<bench::PageWindow> window;
    auto &page =
        window.emplace(state, "qrc:/LumoraKiv/lists/KivRelationshipsWorkspaceView.qml", QSize(1180, 1400));
    bench::dropKeptViews(state); // a cold cache, as at launch
    const double first = page.show();
    page.settle(200);
    const double unchanged = page.unchangedFrame();

    // Drops: each files the first unsorted person into the second list and writes the decisions file.
    std::vector<double> drops;
    for (int i = 0; i < 5; ++i) {
        QQuickItem *card = page.item(QStringLiteral("groupCard_group-1"));
        const auto unsorted = state.ungroupedRelationships();
        if (!card || unsorted.empty()) {
            std::fprintf(stderr, "no list card or unsorted person\n");
            return 1;
        }
        const QString handle = QString::fromStdString(unsorted[static_cast<std::size_t>(i) * 7].handleID);
        drops.push_back(page.toFrame([&] { dropText(page.window(), card, handle); }));
        if (state.dispositions().primaryGroupByHandle.count(handle.toStdString()) == 0) {
            std::fprintf(stderr, "the drop was not taken\n");
            return 1;
        }
        page.settle();
    }
    // Decisions: an unsorted person kept personal and back (the Personal count changes), unsaved.
    std::vector<double> decisions;
    for (int i = 0; i < 6; ++i) {
        const std::string handle = bench::personHandle(100 + static_cast<std::size_t>(i / 2) * 3 + 1);
        decisions.push_back(page.toFrame([&] {
            auto d = state.dispositions();
            if (i % 2 == 0)
                d.mutedHandles.insert(handle);
            else
                d.mutedHandles.erase(handle);
            state.setDispositions(std::move(d));
        }));
        page.settle();
    }

    // The group sheet of the second list, three times: opened, its picker opened, "mar" typed and
    // the first match chosen by Return (the first round only), then the picker and sheet closed.
    QObject *workspace = page.root()->findChild<QObject *>(QStringLiteral("workspaceModel"));
    std::vector<double> sheets, pickers, keys, chosen;
    std::vector<double> memory{bench::residentMB()};
    for (int round = 0; round < 3; ++round) {
        sheets.push_back(page.toFrame([&] { workspace->setProperty("selectedGroupID", "group-1"); }));
        page.settle();
        QQuickItem *choose = page.item(QStringLiteral("chooseContactButton"));
        if (!choose || !choose->isVisible()) {
            std::fprintf(stderr, "no Choose contact button\n");
            return 1;
        }
        pickers.push_back(page.toFrame([&] { page.click(choose); }));
        page.settle();
        for (const Qt::Key key : {Qt::Key_M, Qt::Key_A, Qt::Key_R}) {
            keys.push_back(page.toFrame([&] { QTest::keyClick(&page.window(), key); }));
            page.settle();
        }
        if (round == 0) {
            const auto before = state.dispositions().primaryGroupByHandle.size();
            chosen.push_back(page.toFrame([&] { QTest::keyClick(&page.window(), Qt::Key_Return); }));
            if (state.dispositions().primaryGroupByHandle.size() != before + 1) {
                std::fprintf(stderr, "Return chose no one\n");
                return 1;
            }
        } else {
            QTest::keyClick(&page.window(), Qt::Key_Escape);
        }
        page.settle();
        page.toFrame([&] { workspace->setProperty("selectedGroupID", QString()); });
        page.settle(200);
        memory.push_back(bench::residentMB());
    }

    window.reset();

    // The page's model alone (no QML): what a decision costs before anything is drawn.
    std::vector<double> alone;
    {
        KivWorkspaceModel model;
        model.setAppState(&state);
        for (int i = 0; i < 6; ++i) {
            auto d = state.dispositions();
            const std::string handle = bench::personHandle(200 + static_cast<std::size_t>(i));
            if (i % 2 == 0)
                d.mutedHandles.insert(handle);
            else
                d.mutedHandles.erase(handle);
            alone.push_back(bench::best(1, [&] { state.setDispositions(std::move(d)); }));
        }
    }

    bench::report("first show", first, rule, 0.5);
    bench::report("drop (median of 5)", bench::median(drops), rule, 0.1 + unchanged);
    bench::report("drop (slowest)", *std::max_element(drops.begin(), drops.end()), rule, 0.1 + unchanged);
    bench::report("decision change (median of 6)", bench::median(decisions), rule, 0.1 + unchanged);
    bench::report("decision change (slowest)", *std::max_element(decisions.begin(), decisions.end()), rule,
                  0.1 + unchanged);
    std::printf("a frame with nothing changed: %.2f ms (median of 6)\n", unchanged * 1e3);
    const auto over = [&](const char *what, const std::vector<double> &times, double target) {
        const double slowest = *std::max_element(times.begin(), times.end());
        bench::report(what, slowest, unchanged, target + unchanged);
    };
    over("group sheet opened (slowest of 3)", sheets, 0.1);
    over("picker opened (slowest of 3)", pickers, 0.1);
    over("picker keystroke (slowest of 9)", keys, 0.016);
    over("picker choice by Return", chosen, 0.1);
    std::printf("resident memory: %.1f MB before the sheet, %.1f / %.1f / %.1f MB after each round\n",
                memory[0], memory[1], memory[2], memory[3]);
    std::printf("the page's model alone (no QML) after a decision: median %.2f ms\n",
                bench::median(alone) * 1e3);
    std::printf("load average %.2f\n", bench::loadAverage());
    std::printf("(a drop also writes the decisions file: %.2f ms of it)\n", save * 1e3);
    return 0;
}
