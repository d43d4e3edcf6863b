#pragma once
// The application's windows: the main window, made afresh whenever it is opened after being
// closed (and wired to the state each time), and the Settings window. A tray icon holds the
// menu-bar menu when the desktop has a tray; without one the menu's entries sit in the main
// window's application menu and closing the last window quits.
//
// Main thread only. Borrows everything it is given; main keeps them alive.
#include "LumoraKivApp/shell/KivAppNeighbours.hpp"
#include "LumoraKivApp/shell/KivLaunchOptions.hpp"
#include "LumoraKivApp/shell/KivMenuBarMenu.hpp"
#include "LumoraKivApp/shell/KivQuitFlow.hpp"
#include "LumoraKivApp/shell/KivUpdater.hpp"
#include "LumoraKivApp/state/KivAgentService.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSystemTrayIcon>

#include <memory>

class KivWindows : public QObject {
    Q_OBJECT

  public:
    KivWindows(QQmlEngine &engine, KivLaunchOptions &launchOptions, KivAppState &state,
               lumora::KivAppNeighbours &neighbours, KivAgentService &watcher, KivMenuBarMenu &menu,
               KivUpdater &updater, QObject *parent = nullptr);
    ~KivWindows() override;

    // Shows the main window, making it when there is none; false when it cannot be made.
    bool openMain();
    QQuickWindow *mainWindow() const { return m_main; }
    bool hasTray() const { return m_tray != nullptr; }
    // The quit every window's close and Quit go through; set before the first openMain().
    void useQuitFlow(KivQuitFlow *flow) { m_quitFlow = flow; }

  public slots:
    void openSettings();

  private:
    // The five steps that bind the neighbours to the state, run at every new main window.
    void wire();

    QQmlEngine &m_engine;
    KivLaunchOptions &m_launchOptions;
    KivAppState &m_state;
    lumora::KivAppNeighbours &m_neighbours;
    KivAgentService &m_watcher;
    KivMenuBarMenu &m_menu;
    KivUpdater &m_updater;
    QQmlComponent m_mainComponent;
    QQmlComponent m_settingsComponent;
    QPointer<QQuickWindow> m_main;
    KivQuitFlow *m_quitFlow = nullptr;
    std::unique_ptr<QQuickWindow> m_settings;
    std::unique_ptr<QMenu> m_trayMenu;
    std::unique_ptr<QSystemTrayIcon> m_tray; // null without a tray host
};
