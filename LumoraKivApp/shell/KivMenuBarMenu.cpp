/*
 * Gathers the app state, the watcher and the calendar into one input value, lets KivMenuBarModel
 * turn it into entries, and offers these as a variant list or fills a QMenu with them. A choice
 * from either ends in run, which carries out the entry's action. The entries are not stored: each
 * read builds them from the current state, and entriesChanged tells listeners to read again.
 */
#include "LumoraKivApp/shell/KivMenuBarMenu.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QVariantMap>

#include <variant>

using lumora::KivMenuBarModel;

KivMenuBarMenu::KivMenuBarMenu(KivAppState &state, KivAgentService &watcher, KivCalendarStore *calendar,
                               bool relayAvailable, QObject *parent)
    : QObject(parent), m_state(state), m_watcher(watcher), m_calendar(calendar),
      m_relayAvailable(relayAvailable) {
    // A value read in inputs() that can change while the app runs needs its signal connected here,
    // or a shown menu keeps the old text.
    for (auto signal : {&KivAppState::phaseChanged, &KivAppState::lastUpdatedChanged,
                        &KivAppState::watchListCountChanged, &KivAppState::isRefreshingChanged,
                        &KivAppState::isAnalyzingWorkChanged, &KivAppState::whatsappStatusChanged,
                        &KivAppState::selfThreadHandleIDChanged, &KivAppState::selfThreadTestResultChanged})
        connect(&m_state, signal, this, &KivMenuBarMenu::entriesChanged);
    connect(&m_watcher, &KivAgentService::isPausedChanged, this, &KivMenuBarMenu::entriesChanged);
    connect(&m_watcher, &KivAgentService::isWatchingChanged, this, &KivMenuBarMenu::entriesChanged);
    if (m_calendar)
        connect(m_calendar, &KivCalendarStore::statusChanged, this, &KivMenuBarMenu::entriesChanged);
}

KivMenuBarModel::Inputs KivMenuBarMenu::inputs() const {
    KivMenuBarModel::Inputs in;
    in.demo = m_state.isDemoMode();
    in.watcherPaused = m_watcher.isPaused();
    in.watcherWatching = m_watcher.isWatching();
    in.refreshing = m_state.isRefreshing();
    in.analyzingWork = m_state.isAnalyzingWork();
    in.lastUpdated = m_state.lastUpdated();
    in.watchListCount = m_state.watchListCount();
    in.phoneChannel = m_state.launchFlags().enablePhoneChannel;
    // Only whether a handle is known goes to the model, not the handle itself.
    in.selfThreadKnown = m_state.selfThreadHandleID().has_value();
    if (const auto &result = m_state.selfThreadTestResult())
        in.selfThreadTestResult = QString::fromStdString(*result);
    in.needsAccess = std::holds_alternative<KivAppState::NeedsAccess>(m_state.phaseValue());
    in.host = m_state.host;
    in.relayAvailable = m_relayAvailable;
    in.whatsapp = m_state.whatsappStatus();
    using Calendar = KivMenuBarModel::Calendar;
    // Without a calendar store the field keeps the default the model gives it.
    if (m_calendar) {
        switch (m_calendar->status()) {
        case KivCalendarStore::Status::Off:
            in.calendar = Calendar::off;
            break;
        case KivCalendarStore::Status::Denied:
            in.calendar = Calendar::denied;
            break;
        case KivCalendarStore::Status::NoAccounts:
            in.calendar = Calendar::noAccounts;
            break;
        case KivCalendarStore::Status::Connected:
            in.calendar = Calendar::connected;
            break;
        }
    }
    return in;
}

std::vector<KivMenuBarModel::Entry> KivMenuBarMenu::entries() const {
    return KivMenuBarModel::entries(inputs());
}

QVariantList KivMenuBarMenu::entryList() const {
    // Indexed by the number of the entry's kind, so order and length must match the Kind enum:
    // kind 2 is sent as "check".
    static const char *const kKinds[] = {"button", "line", "check", "separator"};
    QVariantList list;
    for (const auto &entry : entries())
        list.append(QVariantMap{{QStringLiteral("kind"), QLatin1String(kKinds[static_cast<int>(entry.kind)])},
                                {QStringLiteral("text"), entry.text},
                                {QStringLiteral("checked"), entry.checked}});
    return list;
}

void KivMenuBarMenu::trigger(int index) {
    const auto all = entries();
    // The index counts entries in a list built just now. With five entries, 4 is the last that
    // acts; -1 and 5 do nothing.
    if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return;
    run(all[static_cast<std::size_t>(index)].action);
}

void KivMenuBarMenu::run(KivMenuBarModel::Action action) {
    using Action = KivMenuBarModel::Action;
    switch (action) {
    case Action::none:
        break;
    case Action::openWindow:
        // The callback is optional, and unset it makes the entry do nothing; quit below falls back
        // to ending the application instead.
        if (openWindow) openWindow();
        break;
    case Action::togglePause:
        m_watcher.setPaused(!m_watcher.isPaused());
        break;
    case Action::refresh:
        m_state.refresh();
        break;
    case Action::sendSelfTest:
        m_state.sendSelfThreadTest();
        break;
    case Action::quit:
        if (quit)
            quit();
        else
            QCoreApplication::quit();
        break;
    }
}

void KivMenuBarMenu::fill(QMenu &menu) {
    // Clearing also deletes the actions the menu owns, and their connections with them, so a
    // refill does not leave an old entry behind.
    menu.clear();
    using Kind = KivMenuBarModel::Kind;
    for (const auto &entry : entries()) {
        if (entry.kind == Kind::separator) {
            menu.addSeparator();
            continue;
        }
        QAction *action = menu.addAction(entry.text);
        // A line only informs, so it is disabled and cannot be chosen.
        action->setEnabled(entry.kind != Kind::line);
        if (entry.kind == Kind::check) {
            action->setCheckable(true);
            action->setChecked(entry.checked);
        }
        const auto what = entry.action;
        // The action is captured by value because the entry lives only as long as this loop. The
        // triggered signal answers to the user's choice and not to setChecked, so filling the menu
        // runs nothing.
        connect(action, &QAction::triggered, this, [this, what] { run(what); });
    }
}
