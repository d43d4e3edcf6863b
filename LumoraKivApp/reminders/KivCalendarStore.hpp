#pragma once
// The application's one calendar connection: asks for access (a folder of calendar files, which
// the Settings pane picks when `folderRequested` fires), lists the calendars the user can switch
// on, reads the events of the switched-on ones, writes the availability lines drafts quote,
// follows changes of the calendar files (debounced) and reports the setting through the change
// handler so the application state can save it. Only reads calendars.
//
// Main thread only. The backend is borrowed and must outlive the store; the entry creates the
// store once for the process. The calendar files are read on a worker: listing the calendars
// (bootstrap, connecting, re-checking, a change of the files) starts a read, and the choices and
// status follow when it lands. Events are expanded from the last landed read and never wait for
// one; each landing that changes anything reports through the change handler, so readers read
// again. A read superseded by a newer one, or by disconnecting, refusing or picking another
// folder, is dropped.
#include "LumoraKivApp/platform/KivCalendarBackend.hpp"
#include "LumoraKivApp/state/KivNeighbours.hpp"
#include "LumoraKivApp/support/KivWorker.hpp"

#include "Brevane/intelligence/KivCalendar.hpp"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QFileSystemWatcher;

class KivCalendarStore : public QObject, public lumora::KivCalendarService {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application entry creates the calendar store")
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QVariantList choices READ choiceList NOTIFY choicesChanged)

  public:
    enum class Status { Off, Denied, NoAccounts, Connected };
    Q_ENUM(Status)

    struct CalendarChoice {
        std::string id;
        std::string title;
        std::string sourceTitle;
        bool isOn = false;
        bool operator==(const CalendarChoice &) const = default;
    };

    // How long file changes settle before the calendars are read again.
    static constexpr int kChangeDebounceMs = 400;

    explicit KivCalendarStore(lumora::KivCalendarBackend &backend, QObject *parent = nullptr);
    ~KivCalendarStore() override;

    Status status() const { return m_status; }
    const std::vector<CalendarChoice> &choices() const { return m_choices; }
    QVariantList choiceList() const;
    // The calendars switched on; while a chosen selection's calendars are all gone (the folder
    // removed or emptied), the selection they come back with.
    std::set<std::string> selectedIDs() const;
    // A read of the calendar files is under way.
    bool isReading() const { return m_reader.isRunning(); }

    // lumora::KivCalendarService
    void bootstrap(bool enabled, const std::optional<std::set<std::string>> &selectedIDs) override;
    bool selectionChosen() const override { return m_selectionChosen; }
    void setOnChange(ChangeHandler handler) override { m_onChange = std::move(handler); }
    std::vector<std::string> availabilityLines(brevane::Date now) const override;

    // Asks for a folder through `folderRequested`; the answer comes through chooseFolder or
    // refuseFolder and is reported through the change handler whatever it is.
    Q_INVOKABLE void connectCalendar();
    Q_INVOKABLE void chooseFolder(const QUrl &folder);
    Q_INVOKABLE void refuseFolder();
    // Off, no choices, not observing, reported.
    Q_INVOKABLE void disconnectCalendar();
    Q_INVOKABLE void setCalendar(const QString &id, bool isOn);
    // Reads the calendars again as a change of the files does: the selection the user made,
    // "all off" included, stays through a folder that empties and fills again.
    Q_INVOKABLE void recheck() { calendarFilesChanged(); }
    // Access is fixed by picking the folder again; calendars are added in the file manager.
    Q_INVOKABLE void openCalendarPrivacySettings();
    Q_INVOKABLE void openInternetAccounts();

    // Reads the calendars again; when the read lands, the choices are rebuilt (on for the ids in
    // `preferring`, or by default without it) and the status follows.
    void refreshCalendars(const std::optional<std::set<std::string>> &preferring);
    void setCalendar(const std::string &id, bool isOn);
    // The events of the switched-on calendars overlapping [from, to), earliest start first.
    std::vector<brevane::KivCalendar::Event> events(brevane::Date from, brevane::Date to) const override;
    void startObserving();
    void stopObserving();
    void notifyChange();

    // Opens a folder in the file manager; tests record instead.
    std::function<void(const QUrl &)> openUrl;

  signals:
    void statusChanged();
    void choicesChanged();
    // The Settings pane answers with a folder dialog: chooseFolder, or refuseFolder on cancel.
    void folderRequested();

  private:
    using Snapshot = lumora::KivCalendarBackend::Snapshot;

    void setStatus(Status status);
    void watchFiles();
    void calendarFilesChanged();
    void startRead();
    // Drops the read in flight, what it was to apply and what the last read found.
    void forgetReads();
    void landed(std::shared_ptr<const Snapshot> snapshot);
    void rebuildChoices(const std::optional<std::set<std::string>> &preferring);

    lumora::KivCalendarBackend &m_backend;
    Status m_status = Status::Off;
    std::vector<CalendarChoice> m_choices; // sorted by source title, then title
    ChangeHandler m_onChange;
    bool m_awaitingFolder = false; // a folder was asked for and not yet answered
    // The user switched a calendar, or the selection was restored as chosen, since the default
    // rule last made it: a change of the files then keeps even "all off".
    bool m_selectionChosen = false;
    std::unique_ptr<QFileSystemWatcher> m_watcher; // non-null iff observing
    QTimer m_debounce;
    std::shared_ptr<const Snapshot> m_snapshot; // the last read that landed; null before
    // The selection the next landing applies; none: the current one (a change of the files).
    std::optional<std::optional<std::set<std::string>>> m_preferring;
    // A chosen selection whose calendars all went away: applied when calendars are listed again.
    std::optional<std::set<std::string>> m_selectionAway;
    lumora::KivWorker m_reader{this}; // last: its calls end before the members above go
};
