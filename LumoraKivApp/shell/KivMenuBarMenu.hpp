#pragma once
// The menu-bar item's menu over the live application: KivMenuBarModel's entries from the
// state, the calendar store and the relay, rebuilt whenever the menu opens, and their actions.
// The tray's QMenu is filled from it and, without a tray host, the window's application menu
// lists the same entries.
//
// Main thread only. Borrows the state, the watcher and the calendar store (the entry keeps them
// alive).
#include "LumoraKivApp/reminders/KivCalendarStore.hpp"
#include "LumoraKivApp/shell/KivMenuBarModel.hpp"
#include "LumoraKivApp/state/KivAgentService.hpp"
#include "LumoraKivApp/state/KivAppState.hpp"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

#include <functional>
#include <vector>

class QMenu;

class KivMenuBarMenu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by main over the application state")
    // {kind: "button"|"line"|"check"|"separator", text, checked} in menu order.
    Q_PROPERTY(QVariantList entries READ entryList NOTIFY entriesChanged)

  public:
    KivMenuBarMenu(KivAppState &state, KivAgentService &watcher, KivCalendarStore *calendar,
                   bool relayAvailable, QObject *parent = nullptr);

    lumora::KivMenuBarModel::Inputs inputs() const;
    std::vector<lumora::KivMenuBarModel::Entry> entries() const;
    QVariantList entryList() const;
    // Runs the action of the entry at `index` of entries().
    Q_INVOKABLE void trigger(int index);
    // Replaces the menu's items with the entries, each wired to its action.
    void fill(QMenu &menu);

    // "Open Ostrel"; set once by main.
    std::function<void()> openWindow;
    // "Quit Ostrel": main sets the quit that asks about changes a folder refused; without it the
    // application ends at once.
    std::function<void()> quit;

  signals:
    void entriesChanged();

  private:
    void run(lumora::KivMenuBarModel::Action action);

    KivAppState &m_state;
    KivAgentService &m_watcher;
    KivCalendarStore *m_calendar; // borrowed; may be null
    bool m_relayAvailable;
};
