#pragma once
// What the page benchmarks share: an address book of 5,000 people (200 messages each), 200 group
// chats and 10,000 work items, a third of the people filed into six lists (other sizes through
// --people, --lists and --chats); the real QML page in a window offscreen; and the time from a
// change to the first frame drawn after it.
#include "bench/AppBenchState.hpp"
#include "bench/AppStateDoor.hpp"
#include "bench/BenchSupport.hpp"

#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/foundation/Hash.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace bench {

inline constexpr std::size_t kPeople = 5'000;
inline constexpr std::size_t kGroups = 6;
inline constexpr std::size_t kMessagesEach = 200;
inline constexpr std::size_t kGroupChats = 200;

// The address book's size: people, lists of our own and group chats.
struct Sizes {
    std::size_t people = kPeople;
    std::size_t lists = kGroups;
    std::size_t chats = kGroupChats;
    // --people N, --lists N, --chats N over the defaults.
    Sizes(int argc, char **argv, std::size_t defaultPeople = kPeople) : people(defaultPeople) {
        for (int i = 1; i + 1 < argc; ++i) {
            const std::string_view flag(argv[i]);
            if (flag == "--people") people = std::stoul(argv[i + 1]);
            if (flag == "--lists") lists = std::max<std::size_t>(2, std::stoul(argv[i + 1]));
            if (flag == "--chats") chats = std::stoul(argv[i + 1]);
        }
    }
};

inline std::string personHandle(std::size_t i) { return "+1555" + std::to_string(1'000'000 + i); }

// First and last names combined, so a typed letter narrows the list as in a real book.
inline std::string personName(std::size_t i) {
    static const char *const first[] = {"Ava",  "Marcus", "Lena",  "Omar",  "Priya", "Jonas", "Maria",
                                        "Theo", "Ines",   "Kofi",  "Sara",  "Ravi",  "Elin",  "Diego",
                                        "Hana", "Mateo",  "Nadia", "Felix", "Yara",  "Tomas"};
    static const char *const last[] = {
        "Lindqvist", "Okafor",  "Brandt", "Moreau",   "Castillo", "Nakamura", "Petrov", "Haddad", "Quinn",
        "Sørensen",  "Adeyemi", "Varga",  "Kowalski", "Reyes",    "Tanaka",   "Dubois", "Novak",  "Ibrahim",
        "Fischer",   "Rossi",   "Larsen", "Mendes",   "Kaur",     "Walsh",    "Bianchi"};
    return std::string(first[i % 20]) + " " + last[(i / 20) % 25] +
           (i >= 500 ? " " + std::to_string(i / 500) : "");
}

inline std::vector<brevane::RawMessage> benchMessages(brevane::Date now, std::size_t count,
                                                      std::size_t seed) {
    static const char *const words[] = {"lunch",   "deck",   "call",   "flight",
                                        "invoice", "dinner", "review", "kids"};
    std::vector<brevane::RawMessage> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Spread over a year, so the People sections all fill.
        const double age = static_cast<double>((count - i) * 3'600 * 8 + (seed % 400) * 86'400);
        out.push_back({now.adding(-age), (i + seed) % 3 == 0,
                       std::string("about the ") + words[(i + seed) % 8] + " tomorrow", true});
    }
    return out;
}

// Fills `state` with the address book of `people` people, `lists` groups (ids "group-<n>") and
// `chats` group chats.
inline void fillAddressBook(KivAppState &state, brevane::Date now, std::size_t people = kPeople,
                            std::size_t lists = kGroups, std::size_t chats = kGroupChats) {
    std::vector<brevane::ContactThread> threads;
    std::map<std::string, std::string> names;
    threads.reserve(people);
    for (std::size_t i = 0; i < people; ++i) {
        threads.push_back(
            {personHandle(i), std::nullopt, std::nullopt, benchMessages(now, kMessagesEach, i)});
        names[personHandle(i)] = personName(i);
    }
    std::vector<brevane::ContactThread> groups;
    for (std::size_t i = 0; i < chats; ++i)
        groups.push_back({"chat" + std::to_string(i), "Group " + std::to_string(i), std::nullopt,
                          benchMessages(now, 60, i)});
    std::vector<brevane::KivWorkQueue::Item> items;
    for (std::size_t i = 0; i < 10'000; ++i) {
        const auto &t =
            i % 10 == 0 && !groups.empty() ? groups[i % groups.size()] : threads[(i * 7) % threads.size()];
        items.emplace_back("reply-" + std::to_string(i), brevane::KivWorkQueue::Kind::reply, t.handleID,
                           std::nullopt, "Answer " + std::to_string(i), "reason", t.messages.back(), 1, 1);
    }
    auto decisions = state.dispositions();
    for (std::size_t g = 0; g < lists; ++g)
        decisions.relationshipGroups.push_back({"group-" + std::to_string(g), "List " + std::to_string(g + 1),
                                                "star.fill", lumora::KivGroupAccent::plum, std::nullopt,
                                                now.adding(static_cast<double>(g))});
    decisions.savedSmartLists.push_back(
        {"list-live", "Quiet lately", "quiet for 2 weeks", std::nullopt, now});
    decisions.savedSmartLists.push_back({"list-fixed", "Picked", "founders",
                                         std::vector<std::string>{personHandle(1), personHandle(2)}, now});
    // Every third person is on a list: 3,333 stay unsorted.
    for (std::size_t i = 0; i < people; i += 3)
        decisions.primaryGroupByHandle[personHandle(i)] = "group-" + std::to_string((i / 3) % lists);
    for (std::size_t i = 9; i < people; i += 50)
        decisions.mutedHandles.insert(personHandle(i));
    state.setDispositions(decisions);
    state.setNames(names);
    lumora::test::AppStateAccess::setGroupThreadList(state, std::move(groups));
    state.setThreads(threads);
    state.setAllWorkItems(items);
}

// Drops the state's kept relationship views (not what the threads alone give), as new work does:
// a decision no longer drops them.
inline void dropKeptViews(KivAppState &state) { emit state.allWorkItemsChanged(); }

// One page in a window of its own, offscreen, made through QQmlComponent as main makes its pages.
class PageWindow {
  public:
    PageWindow(KivAppState &state, const char *url, QSize size) : m_url(url), m_size(size), m_state(state) {
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        m_window.resize(size);
    }
    ~PageWindow() { m_root.reset(); }

    // Makes the page and shows it; seconds to the first frame.
    double show() {
        return toFrame([this] {
            QQmlComponent component(&m_engine, QUrl(QString::fromLatin1(m_url)));
            m_root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
                {{QStringLiteral("appState"), QVariant::fromValue(&m_state)}})));
            if (!m_root) {
                std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
                std::exit(1);
            }
            m_root->setParentItem(m_window.contentItem());
            m_root->setSize(m_size);
            m_window.show();
        });
    }
    // Runs `change`, then the event loop until a frame has been drawn; its seconds.
    template <class F> double toFrame(F &&change) {
        bool drawn = false;
        const auto connection =
            QObject::connect(&m_window, &QQuickWindow::frameSwapped, [&] { drawn = true; });
        QElapsedTimer timer;
        timer.start();
        change();
        m_window.update(); // a frame even if nothing on screen changed
        while (!drawn && timer.elapsed() < 30'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        QObject::disconnect(connection);
        return seconds;
    }
    // Lets timers and deferred deletions run between measurements.
    void settle(int ms = 50) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // A left click at the middle of `target`, as the mouse gives it.
    void click(QQuickItem *target) {
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&m_window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    }
    // The median of six frames drawn with nothing changed: what every change pays before its own work.
    double unchangedFrame() {
        std::vector<double> frames;
        for (int i = 0; i < 6; ++i) {
            frames.push_back(toFrame([] {}));
            settle();
        }
        std::sort(frames.begin(), frames.end());
        return frames[frames.size() / 2];
    }
    QQuickWindow &window() { return m_window; }
    QQuickItem *root() { return m_root.get(); }
    QQuickItem *item(const QString &objectName) {
        std::vector<QQuickItem *> stack{m_window.contentItem()};
        while (!stack.empty()) {
            QQuickItem *at = stack.back();
            stack.pop_back();
            if (at->objectName() == objectName) return at;
            const auto children = at->childItems();
            stack.insert(stack.end(), children.begin(), children.end());
        }
        return nullptr;
    }

  private:
    const char *m_url;
    QSize m_size;
    KivAppState &m_state;
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
};

// The process's resident memory, in MB.
inline double residentMB() {
    std::ifstream statm("/proc/self/statm");
    double size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

inline double loadAverage() {
    double load[1] = {-1};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

inline void report(const char *what, double page, double floor, double target) {
    std::printf("%-34s page %8.2f ms   rule %7.2f ms   %6.1fx rule   %s %.0f ms\n", what, page * 1e3,
                floor * 1e3, floor > 0 ? page / floor : 0.0, page <= target ? "within" : "OVER",
                target * 1e3);
}

} // namespace bench
