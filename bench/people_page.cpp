// people_page: the real People tab (KivContactsView.qml) offscreen over 10,000 people, six lists
// and 200 group chats (--people, --lists, --chats for other sizes) and 10,000 work items: the first
// show, a decision change (the top row kept personal, which moves to the Personal section) before
// and after the list has been scrolled end to end, a row's menu and its "Add to List" submenu
// opened and a list chosen in it (saved), and search keystrokes typed into the page's field, each
// timed from the change to the first frame drawn after it. Beside each, the rule: the overview
// and the sections of rows for that search (bench/people_rows), from a cold cache and from the
// kept one and the kept order for a keystroke. Targets: first show 500 ms, a decision, a menu
// opened or a list chosen 100 ms over a frame drawn with nothing changed, a keystroke 16 ms.
// Run at --people 20000 and --people 50000 to see growth.
#include "bench/PageBench.hpp"

#include "LumoraKivApp/people/KivContactsModel.hpp"
#include "LumoraKivApp/people/KivContactsRows.hpp"

#include <QApplication>
#include <QTest>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace fs = std::filesystem;
namespace Rows = lumora::KivContactsRows;

namespace {

volatile std::size_t sink = 0;

std::size_t peopleRule(const KivAppState &state, Rows::Order *order = nullptr) {
    const auto overview = state.relationshipOverview();
    const auto sections = Rows::sections(state, Rows::rows(state, state.now(), order), state.now());
    std::size_t rows = 0;
    for (const auto &section : sections)
        rows += section.rows.size();
    return static_cast<std::size_t>(overview.relationshipCount) + rows;
}

double coldRule(KivAppState &state) {
    double fastest = 1e9;
    for (int i = 0; i < 5; ++i) {
        bench::dropKeptViews(state); // untimed
        fastest = std::min(fastest, bench::best(1, [&] { sink = peopleRule(state); }));
    }
    return fastest;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bench::Sizes sizes(argc, argv, 10'000);
    const fs::path work = fs::temp_directory_path() / "lumora-bench-people-page";
    fs::remove_all(work);
    const brevane::Date now = brevane::Date::now();
    bench::AppBenchState fixture(work, now);
    KivAppState &state = fixture.state;
    bench::fillAddressBook(state, now, sizes.people, sizes.lists, sizes.chats);
    std::printf("%zu people listed, %zu relationships, %zu lists, %zu group chats, load average %.2f\n",
                state.relationships().size(), state.allRelationships().size(),
                state.relationshipGroups().size(), sizes.chats, bench::loadAverage());

    // The keystrokes: "mar" typed, then taken back.
    const std::vector<std::pair<Qt::Key, std::string>> keys{
        {Qt::Key_M, "m"},          {Qt::Key_A, "ma"},        {Qt::Key_R, "mar"},
        {Qt::Key_Backspace, "ma"}, {Qt::Key_Backspace, "m"}, {Qt::Key_Backspace, ""}};
    const double rule = coldRule(state);
    std::vector<double> keyRules;
    Rows::Order order; // kept across keystrokes, as the page keeps it
    sink = peopleRule(state, &order);
    for (const auto &[key, text] : keys) {
        state.setRelationshipSearch(text);
        keyRules.push_back(bench::best(5, [&] { sink = peopleRule(state, &order); }));
    }

    std::optional<bench::PageWindow> window;
    auto &page = window.emplace(state, "qrc:/LumoraKiv/people/KivContactsView.qml", QSize(1180, 900));
    bench::dropKeptViews(state); // a cold cache, as at launch
    const double first = page.show();
    page.settle(200);

    // Decisions: the top row of the list (a person or a group chat, whichever has the most open
    // work) kept personal, then back; unsaved.
    const auto *contacts = page.root()->findChild<KivContactsModel *>();
    if (!contacts || contacts->sectionValues().empty()) {
        std::fprintf(stderr, "no rows\n");
        return 1;
    }
    const std::string top = contacts->sectionValues().front().rows.front().handleID();
    const std::string topID = contacts->sectionValues().front().rows.front().id(); // the rows change
    const auto decide = [&] {
        std::vector<double> times;
        for (int i = 0; i < 6; ++i) {
            times.push_back(page.toFrame([&] {
                auto d = state.dispositions();
                if (i % 2 == 0)
                    d.mutedHandles.insert(top);
                else
                    d.mutedHandles.erase(top);
                state.setDispositions(std::move(d));
            }));
            page.settle();
        }
        return times;
    };
    // A frame drawn with nothing changed: what every change pays before its own work.
    std::vector<double> unchangedFrames;
    for (int i = 0; i < 6; ++i) {
        unchangedFrames.push_back(page.toFrame([] {}));
        page.settle();
    }
    const double unchanged = bench::median(unchangedFrames);
    const std::vector<double> decisions = decide();

    // The list scrolled end to end a screen at a time, so every row's texts have been asked.
    QQuickItem *list = page.item(QStringLiteral("peopleList"));
    if (!list) {
        std::fprintf(stderr, "no people list\n");
        return 1;
    }
    const double screen = list->height();
    for (double y = 0;; y += screen) {
        const double end = list->property("contentHeight").toDouble() - screen;
        list->setProperty("contentY", std::min(y, std::max(0.0, end)));
        page.toFrame([] {});
        if (y >= end) break;
    }
    list->setProperty("contentY", 0.0);
    page.settle(200);
    const std::vector<double> scrolledDecisions = decide();

    // A row's menu opened and closed three times, then its "Add to List" submenu (every list).
    const double memoryBefore = bench::residentMB();
    std::vector<double> menus, submenus;
    const QString firstRow = QStringLiteral("peopleRowMenuButton_") + QString::fromStdString(topID);
    // The Add to List entry: the one menu item shown with a submenu.
    const auto submenuEntry = [&page]() -> QQuickItem * {
        std::vector<QQuickItem *> stack{page.window().contentItem()};
        while (!stack.empty()) {
            QQuickItem *at = stack.back();
            stack.pop_back();
            if (at->inherits("QQuickMenuItem") && at->isVisible() &&
                at->property("subMenu").value<QObject *>())
                return at;
            const auto children = at->childItems();
            stack.insert(stack.end(), children.begin(), children.end());
        }
        return nullptr;
    };
    for (int i = 0; i < 3; ++i) {
        QQuickItem *button = page.item(firstRow);
        if (!button) {
            std::fprintf(stderr, "no menu button on the first row\n");
            return 1;
        }
        menus.push_back(page.toFrame([&] { page.click(button); }));
        page.settle();
        QQuickItem *entry = submenuEntry();
        if (!entry) {
            std::fprintf(stderr, "no Add to List entry\n");
            return 1;
        }
        submenus.push_back(page.toFrame([&] { page.click(entry); }));
        page.settle();
        QTest::keyClick(&page.window(), Qt::Key_Escape);
        QTest::keyClick(&page.window(), Qt::Key_Escape);
        page.settle(100);
    }
    const double memoryAfter = bench::residentMB();

    // A list chosen in the submenu: the top row filed into the first list and out again, saved.
    std::vector<double> choices;
    for (int i = 0; i < 4; ++i) {
        QQuickItem *button = page.item(firstRow);
        if (!button) {
            std::fprintf(stderr, "no menu button on the first row\n");
            return 1;
        }
        page.click(button);
        page.settle();
        QQuickItem *entry = submenuEntry();
        if (!entry) {
            std::fprintf(stderr, "no Add to List entry\n");
            return 1;
        }
        page.click(entry);
        page.settle();
        QQuickItem *choice = page.item(QStringLiteral("addToListEntry_0"));
        if (!choice) {
            std::fprintf(stderr, "no list in Add to List\n");
            return 1;
        }
        const auto filed = state.dispositions().primaryGroupByHandle.count(top);
        choices.push_back(page.toFrame([&] { page.click(choice); }));
        if (state.dispositions().primaryGroupByHandle.count(top) == filed) {
            std::fprintf(stderr, "the choice was not taken\n");
            return 1;
        }
        page.settle(100);
        QTest::keyClick(&page.window(), Qt::Key_Escape);
        QTest::keyClick(&page.window(), Qt::Key_Escape);
        page.settle(100);
    }

    QQuickItem *field = page.item(QStringLiteral("peopleSearchField"));
    if (!field) {
        std::fprintf(stderr, "no search field\n");
        return 1;
    }
    field->forceActiveFocus();
    page.settle();
    std::vector<double> strokes;
    for (int round = 0; round < 3; ++round)
        for (const auto &key : keys) {
            const double t = page.toFrame([&] { QTest::keyClick(&page.window(), key.first); });
            if (state.relationshipSearch() != key.second) {
                std::fprintf(stderr, "the field did not take the key (search \"%s\")\n",
                             state.relationshipSearch().c_str());
                return 1;
            }
            if (round > 0) strokes.push_back(t); // the first round warms the delegates
            page.settle();
        }

    window.reset();

    // The page's model alone (no QML): a decision and the keystrokes before anything is drawn.
    std::vector<double> aloneDecisions, aloneStrokes;
    {
        KivContactsModel model;
        model.setAppState(&state);
        for (int i = 0; i < 6; ++i) {
            auto d = state.dispositions();
            if (i % 2 == 0)
                d.mutedHandles.insert(top);
            else
                d.mutedHandles.erase(top);
            aloneDecisions.push_back(bench::best(1, [&] { state.setDispositions(std::move(d)); }));
        }
        for (int round = 0; round < 2; ++round)
            for (const auto &[key, text] : keys)
                aloneStrokes.push_back(bench::best(1, [&] { state.setRelationshipSearch(text); }));
    }

    bench::report("first show", first, rule, 0.5);
    std::printf("a frame with nothing changed: %.2f ms (median of 6)\n", unchanged * 1e3);
    for (const auto &[when, times] :
         {std::pair{"", &decisions}, std::pair{", scrolled", &scrolledDecisions}}) {
        const std::string median = std::string("decision (median of 6") + when + ")";
        const std::string slowest = std::string("decision (slowest") + when + ")";
        const double slowestTime = *std::max_element(times->begin(), times->end());
        bench::report(median.c_str(), bench::median(*times), rule, 0.1 + unchanged);
        bench::report(slowest.c_str(), slowestTime, rule, 0.1 + unchanged);
        std::printf("  over the unchanged frame: median %.2f ms, slowest %.2f ms\n",
                    (bench::median(*times) - unchanged) * 1e3, (slowestTime - unchanged) * 1e3);
    }
    bench::report("row menu opened (slowest of 3)", *std::max_element(menus.begin(), menus.end()), unchanged,
                  0.1 + unchanged);
    bench::report("Add to List opened (slowest of 3)", *std::max_element(submenus.begin(), submenus.end()),
                  unchanged, 0.1 + unchanged);
    bench::report("list chosen (median of 4)", bench::median(choices), unchanged, 0.1 + unchanged);
    bench::report("list chosen (slowest of 4)", *std::max_element(choices.begin(), choices.end()), unchanged,
                  0.1 + unchanged);
    std::printf("  (a choice also writes the decisions file: %.2f ms of it)\n",
                bench::best(3, [&] { state.saveDispositions(); }) * 1e3);
    std::printf("resident memory: %.1f MB before the menus, %.1f MB after three\n", memoryBefore,
                memoryAfter);
    const double keyRule = *std::max_element(keyRules.begin(), keyRules.end());
    bench::report("search keystroke (median of 12)", bench::median(strokes), keyRule, 0.016);
    bench::report("search keystroke (slowest)", *std::max_element(strokes.begin(), strokes.end()), keyRule,
                  0.016);
    for (std::size_t k = 0; k < keys.size(); ++k)
        std::printf("  \"%s\": rule %.2f ms, page %.2f / %.2f ms\n", keys[k].second.c_str(),
                    keyRules[k] * 1e3, strokes[k] * 1e3, strokes[k + keys.size()] * 1e3);
    std::printf("the page's model alone (no QML): decision median %.2f ms, keystroke median %.2f ms\n",
                bench::median(aloneDecisions) * 1e3, bench::median(aloneStrokes) * 1e3);
    std::printf("load average %.2f\n", bench::loadAverage());
    return 0;
}
