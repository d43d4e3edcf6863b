/*
 * Builds the tray icon and opens the main and settings windows from QML, passing them shared
 * application objects as initial properties. The constructor decides on the tray first, since that
 * settles whether closing the last window quits and whether the main window gets the status menu.
 * The main window is deleted once hidden and rebuilt by openMain, which calls wire for each new
 * one; the settings window is kept after its first creation and shown again.
 */
#include "LumoraKivApp/shell/KivWindows.hpp"

#include "LumoraKivApp/shell/KivIntegrationsModel.hpp"
#include "LumoraKivApp/shell/KivSymbol.hpp"
#include "LumoraKivApp/shell/KivTheme.hpp"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

#include <cstdio>

namespace {

// The tray's icon: the menu-bar symbol from the icon font, in the theme's ink.
QIcon trayIcon() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    const auto glyph = KivSymbol::codepoint(QStringLiteral("bubble.left.and.text.bubble.right"));
    // Without the glyph or the font the icon stays fully transparent.
    if (glyph && !KivSymbol::fontFamily().isEmpty()) {
        QPainter painter(&pixmap);
        QFont font(KivSymbol::fontFamily());
        font.setPixelSize(60);
        painter.setFont(font);
        painter.setPen(KivTheme::instance().ink());
        const char32_t text[] = {*glyph};
        painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromUcs4(text, 1));
    }
    return QIcon(pixmap);
}

} // namespace

KivWindows::KivWindows(QQmlEngine &engine, KivLaunchOptions &launchOptions, KivAppState &state,
                       lumora::KivAppNeighbours &neighbours, KivAgentService &watcher, KivMenuBarMenu &menu,
                       KivUpdater &updater, QObject *parent)
    : QObject(parent), m_engine(engine), m_launchOptions(launchOptions), m_state(state),
      m_neighbours(neighbours), m_watcher(watcher), m_menu(menu), m_updater(updater),
      m_mainComponent(&engine, QUrl(QStringLiteral("qrc:/LumoraKiv/shell/KivMainWindow.qml"))),
      m_settingsComponent(&engine, QUrl(QStringLiteral("qrc:/LumoraKiv/shell/KivSettingsWindow.qml"))) {
    m_menu.openWindow = [this] { openMain(); };
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_trayMenu = std::make_unique<QMenu>();
        connect(m_trayMenu.get(), &QMenu::aboutToShow, this, [this] { m_menu.fill(*m_trayMenu); });
        m_menu.fill(*m_trayMenu); // some hosts read the menu before they show it
        m_tray = std::make_unique<QSystemTrayIcon>(trayIcon());
        m_tray->setToolTip(QStringLiteral("Ostrel"));
        // QSystemTrayIcon does not take ownership of the menu, so m_trayMenu has to stay alive
        // while the tray can show it.
        m_tray->setContextMenu(m_trayMenu.get());
        m_tray->show();
    }
    // With a tray, Ostrel keeps running after its windows close.
    QApplication::setQuitOnLastWindowClosed(!m_tray);
}

KivWindows::~KivWindows() { delete m_main.data(); }

bool KivWindows::openMain() {
    if (m_main) {
        m_main->show();
        m_main->raise();
        m_main->requestActivate();
        return true;
    }
    QVariantMap properties{{QStringLiteral("launchOptions"), QVariant::fromValue(&m_launchOptions)},
                           {QStringLiteral("appState"), QVariant::fromValue(&m_state)},
                           {QStringLiteral("updater"), QVariant::fromValue(&m_updater)}};
    // Without a tray, the menu is handed to the window instead.
    if (!m_tray) properties.insert(QStringLiteral("statusMenu"), QVariant::fromValue(&m_menu));
    if (m_quitFlow) properties.insert(QStringLiteral("quitFlow"), QVariant::fromValue(m_quitFlow));
    QObject *object = m_mainComponent.createWithInitialProperties(properties);
    auto *window = qobject_cast<QQuickWindow *>(object);
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(m_mainComponent.errorString()));
        // The object is null when creation failed, but it can also be a root that is not a window;
        // deleting covers both.
        delete object;
        return false;
    }
    m_main = window;
    // A closed main window is dropped; opening it again makes a new one, which starts and
    // wires the state again.
    connect(window, &QQuickWindow::visibleChanged, window, [window](bool visible) {
        // Any hiding counts as a close. deleteLater waits for the event loop, because this runs
        // inside a signal of the window being destroyed.
        if (!visible) window->deleteLater();
    });
    // QQuickWindow has no such signal in C++; the QML root has to declare it, so the connection is
    // made by name and a mismatch shows up at run time, not when compiling.
    connect(window, SIGNAL(settingsRequested()), this, SLOT(openSettings()));
    wire();
    return true;
}

void KivWindows::openSettings() {
    if (!m_settings) {
        // Parented to this object, so the QObject base destructor deletes it, after m_settings and
        // the bindings that use it are gone.
        auto *integrations =
            new lumora::KivIntegrationsModel(m_state, m_neighbours.calendar(), m_neighbours.phoneChannel(),
                                             m_launchOptions.phoneChannel(), nullptr, this);
        QVariantMap properties{{QStringLiteral("appState"), QVariant::fromValue(&m_state)},
                               {QStringLiteral("integrations"), QVariant::fromValue(integrations)}};
        if (m_quitFlow) properties.insert(QStringLiteral("quitFlow"), QVariant::fromValue(m_quitFlow));
        QObject *object = m_settingsComponent.createWithInitialProperties(properties);
        m_settings.reset(qobject_cast<QQuickWindow *>(object));
        if (!m_settings) {
            std::fprintf(stderr, "%s\n", qPrintable(m_settingsComponent.errorString()));
            delete object;
            return;
        }
    }
    m_settings->show();
    m_settings->raise();
    m_settings->requestActivate();
}

void KivWindows::wire() {
    auto &engine = m_neighbours.engine();
    engine.attach(m_state);
    m_state.attachCalendar(m_neighbours.calendar());
    m_watcher.setState(&m_state);
    m_watcher.start();
    m_neighbours.phoneChannel().attach(m_state, engine);
    QPointer<KivAppState> state(&m_state);
    // Assigning replaces the previous callback, so wiring again for a new window does not triage
    // twice per refresh. The state is held weakly, but the engine by reference, so the engine has
    // to outlive the callback.
    m_state.onWorkQueueRefreshed = [&engine, state] {
        if (state) engine.triage(*state);
    };
}
