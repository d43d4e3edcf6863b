#pragma once
// Loads the application's real QML over a real application state offscreen, the way main and
// lumora-snap build it: the state sits over a fixture support folder in a temporary directory,
// with the neighbours main uses and the launch flags a test gives (the sample workspace,
// "--demo", by default). Pages are driven by QTest mouse and key events and their items found by
// objectName. The harness collects every QML warning and checks the page rules: each
// interactive control has an accessible name, each Text is plain text.
//
// One harness per test; main thread only. Appearance: LUMORA_TEST_DARK=1 in the environment
// renders in the dark theme (CTest runs the page tests both ways and at two scales).
#include "LumoraKivApp/intelligence/KivPassServices.hpp"
#include "LumoraKivApp/platform/BundleInfo.hpp"
#include "LumoraKivApp/platform/UserDefaults.hpp"
#include "LumoraKivApp/relay/KivAgentLog.hpp"
#include "LumoraKivApp/relay/KivTelemetry.hpp"
#include "LumoraKivApp/shell/KivAppNeighbours.hpp"
#include "LumoraKivApp/shell/KivLaunchOptions.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"
#include "tests/support/TestSupport.hpp"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace lumora::test {

class QmlPageHarness {
  public:
    // `launchArguments` without the program name; `bundle` the build's values (no relay when
    // empty).
    explicit QmlPageHarness(const QStringList &launchArguments = {QStringLiteral("--demo")},
                            const std::map<std::string, std::string> &bundle = {});
    ~QmlPageHarness();
    QmlPageHarness(const QmlPageHarness &) = delete;
    QmlPageHarness &operator=(const QmlPageHarness &) = delete;

    KivAppState &state() { return *m_state; }
    KivLaunchOptions &launchOptions() { return *m_launchOptions; }
    const brevane::PlatformPaths &paths() const { return m_paths; }
    KivAppNeighbours &neighbours() { return *m_neighbours; }
    KivPassServices &services() { return *m_services; }
    QQmlEngine &engine() { return *m_engine; }

    // Creates the file (a "qrc:/LumoraKiv/..." URL) with those of `launchOptions`, `appState`
    // and `extra` its root declares, shows it in a window of `size` (a popup opened in it) and
    // lets it settle. Null with the errors in warnings() when it cannot be made.
    QObject *load(const QString &url, const QVariantMap &extra = {}, QSize size = {1180, 760});
    // Runs on the window of the next load() before it is first shown.
    std::function<void(QQuickWindow &)> beforeShow;
    QQuickWindow *window() const { return m_window; }
    QObject *root() const { return m_root.get(); }
    // The first object with this objectName under the root (items, popups and their content).
    QObject *find(const QString &objectName) const;
    QQuickItem *item(const QString &objectName) const;
    // The item exists and is visible, every item above it too (size and opacity aside).
    bool isVisible(const QString &objectName) const;
    // A left click in the middle of the visible item; false when it is missing or hidden.
    bool click(const QString &objectName);
    // Handles the posted events and moves the animations (and QML timers) on to their end at
    // once; with `ms` above 0 (at least that much of theirs passes) it also draws frames until
    // the page is at rest, its layouts and lists polished.
    void settle(int ms = 0);
    // Settles until `done` holds, waiting for events in between; false when it still does not
    // after `timeoutMs`.
    bool until(const std::function<bool()> &done, int timeoutMs = 10000);
    // Every popup is open or shut: none is on its way in or out.
    bool popupsAtRest() const;

    // Warnings and errors logged since the harness was made.
    const QStringList &warnings() const { return m_warnings; }
    // Page-rule breaches among the visible items now on screen, one line each.
    QStringList ruleBreaches() const;
    // Texts on screen whose drawn ink reads below the contrast floor, popups and controls not
    // made from the kit's (TextLegibility.hpp), and right-to-left `names` shown without isolation or away
    // from their leading edge (TextLegibility.hpp).
    QStringList contrastBreaches();
    QStringList directionBreaches(const QStringList &names) const;
    // Lines of ours that `names` turn around (TextLegibility.hpp).
    QStringList orderBreaches(const QStringList &names) const;
    // Items of the window, depth first, popups' content included.
    std::vector<QQuickItem *> allItems() const;
    // The popups of the window's items, open or not.
    std::vector<QObject *> popups() const;

  private:
    class Animations;
    static void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);

    TempDir m_dir;
    brevane::PlatformPaths m_paths;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<KivTelemetry> m_telemetry;
    std::unique_ptr<KivAgentLog> m_log;
    std::unique_ptr<KivPassServices> m_services;
    std::unique_ptr<KivAppNeighbours> m_neighbours;
    std::unique_ptr<KivLaunchOptions> m_launchOptions;
    std::unique_ptr<KivAppState> m_state;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<Animations> m_animations;
    std::unique_ptr<QObject> m_root;
    std::unique_ptr<QQuickWindow> m_ownWindow; // when the root is an item
    QQuickWindow *m_window = nullptr;
    QStringList m_warnings;
    QtMessageHandler m_previousHandler = nullptr;
};

} // namespace lumora::test
