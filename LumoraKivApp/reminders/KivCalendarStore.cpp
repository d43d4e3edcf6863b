/*
 * Keeps a list of calendars and their on/off switches in step with a folder of calendar files, and
 * answers event and free-time queries from the last read of it. bootstrap, chooseFolder and file
 * changes lead to startRead; the result arrives in landed, which stores the snapshot, settles
 * which calendars are on, rebuilds the choices and reports through notifyChange. Between a request
 * and its landing, m_preferring carries the selection to apply, while m_selectionAway holds a
 * chosen one through times with no calendars. Paths that change the folder or drop the connection
 * call forgetReads first, so nothing from the old connection lands later.
 */
#include "LumoraKivApp/reminders/KivCalendarStore.hpp"

#include "LumoraKivApp/support/KivDates.hpp"

#include "Brevane/foundation/Calendar.hpp"

#include <QDesktopServices>
#include <QFileSystemWatcher>
#include <QVariantMap>

#include <algorithm>

namespace {

using Backend = lumora::KivCalendarBackend;

} // namespace

KivCalendarStore::KivCalendarStore(lumora::KivCalendarBackend &backend, QObject *parent)
    : QObject(parent), openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); }), m_backend(backend) {
    // Every start() restarts the single-shot timer, so a burst of file changes ends in one read,
    // kChangeDebounceMs after the last of them.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kChangeDebounceMs);
    QObject::connect(&m_debounce, &QTimer::timeout, this, &KivCalendarStore::calendarFilesChanged);
}

// Defined here because the header only forward-declares QFileSystemWatcher, and destroying the
// unique_ptr needs the complete type.
KivCalendarStore::~KivCalendarStore() = default;

QVariantList KivCalendarStore::choiceList() const {
    QVariantList list;
    for (const auto &choice : m_choices)
        list.push_back(
            QVariantMap{{QStringLiteral("id"), QString::fromStdString(choice.id)},
                        {QStringLiteral("title"), QString::fromStdString(choice.title)},
                        {QStringLiteral("sourceTitle"), QString::fromStdString(choice.sourceTitle)},
                        {QStringLiteral("isOn"), choice.isOn}});
    return list;
}

std::set<std::string> KivCalendarStore::selectedIDs() const {
    // With no calendars listed, the held selection stands in. If "a" was on and the folder
    // empties, this still returns {"a"}, so the change handler is not told that the user switched
    // everything off.
    if (m_choices.empty() && m_selectionAway) return *m_selectionAway;
    std::set<std::string> ids;
    for (const auto &choice : m_choices)
        if (choice.isOn) ids.insert(choice.id);
    return ids;
}

void KivCalendarStore::setStatus(Status status) {
    if (m_status == status) return;
    m_status = status;
    emit statusChanged();
}

void KivCalendarStore::bootstrap(bool enabled, const std::optional<std::set<std::string>> &selectedIDs) {
    // A disabled setting touches nothing: no read starts and the status stays as it was.
    if (!enabled) return;
    const int authorization = m_backend.authorizationStatus();
    if (authorization == Backend::kFullAccess) {
        // The read only starts here and lands later, so startObserving first watches just the
        // folder; landed adds the paths that the read names.
        refreshCalendars(selectedIDs);
        startObserving();
    } else {
        forgetReads();
        // Access that was never asked for counts as Off; any other lack of full access is shown as
        // Denied.
        setStatus(authorization == Backend::kNotDetermined ? Status::Off : Status::Denied);
    }
}

void KivCalendarStore::connectCalendar() {
    m_awaitingFolder = true;
    emit folderRequested();
}

void KivCalendarStore::chooseFolder(const QUrl &folder) {
    // The flag lets one request take one answer; a folder that arrives without a pending request
    // is ignored.
    if (!m_awaitingFolder) return;
    m_awaitingFolder = false;
    const QString path = folder.isLocalFile() ? folder.toLocalFile() : folder.toString();
    // An empty path is handled like a cancelled dialog.
    if (path.isEmpty()) {
        refuseFolder();
        return;
    }
    stopObserving(); // the old folder's watches
    // Must come before the folder changes, so a running read of the old folder cannot land. It
    // also empties m_snapshot, which makes the first landing count as a change and be reported.
    forgetReads();
    m_backend.setFolder(std::filesystem::path(path.toStdString()));
    if (m_backend.authorizationStatus() == Backend::kFullAccess) {
        // A new connection starts from the default selection; the landing reports it.
        refreshCalendars(std::nullopt);
        startObserving();
        return;
    }
    setStatus(Status::Denied);
    notifyChange();
}

void KivCalendarStore::refuseFolder() {
    m_awaitingFolder = false;
    m_selectionChosen = false;
    forgetReads();
    setStatus(Status::Denied);
    notifyChange();
}

// The order matters for the final report: forgetReads clears the held selection and the choices
// are emptied before notifyChange, so the handler receives "not enabled" with an empty set.
void KivCalendarStore::disconnectCalendar() {
    m_selectionChosen = false;
    forgetReads();
    setStatus(Status::Off);
    if (!m_choices.empty()) {
        m_choices.clear();
        emit choicesChanged();
    }
    stopObserving();
    notifyChange();
}

void KivCalendarStore::refreshCalendars(const std::optional<std::set<std::string>> &preferring) {
    // Assigning an empty optional still fills the outer one: the next landing then applies the
    // default rule, whereas an empty outer optional means "keep the current selection". The value
    // stays until a landing uses it, so a read that replaces this one still applies it.
    m_preferring = preferring;
    startRead();
}

void KivCalendarStore::startRead() {
    m_reader.start(
        m_backend.reader(m_snapshot),
        [this](std::shared_ptr<const Snapshot> snapshot) {
            // A null result is skipped and the previous snapshot stays in use.
            if (snapshot) landed(std::move(snapshot));
        },
        [](const std::exception_ptr &) {}); // the last read stays; the next change reads again
}

void KivCalendarStore::forgetReads() {
    // Stopping comes first; clearing m_preferring also closes the exception in
    // calendarFilesChanged that lets a store that is Off or Denied read again.
    m_reader.stop();
    m_preferring.reset();
    m_selectionAway.reset();
    m_snapshot.reset();
}

void KivCalendarStore::landed(std::shared_ptr<const Snapshot> snapshot) {
    // This compares pointers, not contents: getting the same snapshot object back means nothing
    // new was read.
    const bool changed = snapshot != m_snapshot;
    m_snapshot = std::move(snapshot);
    // Needs the new m_snapshot in place, since the paths to watch come from it.
    watchFiles();
    std::optional<std::set<std::string>> preferring;
    if (m_preferring) {
        // A given selection is the user's (restored); none asks for the default rule.
        preferring = *m_preferring;
        m_selectionChosen = preferring.has_value();
    } else if (auto selected = selectedIDs(); !selected.empty() || m_selectionChosen) {
        // Calendars that were on stay on, new ones come in off; with none on, the default applies
        // again, unless the user chose "all off". A selection held while no calendar was listed
        // comes back whole.
        preferring = std::move(selected);
    }
    // Used up by this landing; the next file change goes by the switches as they then stand.
    m_preferring.reset();
    // Copied before the rebuild so that the comparison below sees what the user had.
    const auto before = std::pair(m_status, m_choices);
    rebuildChoices(preferring);
    // A folder that is gone or empty for a while does not undo the user's choice.
    if (m_choices.empty() && m_selectionChosen && preferring)
        m_selectionAway = std::move(preferring);
    else if (!m_choices.empty())
        m_selectionAway.reset();
    // A new snapshot is reported even when the choices are equal, because its events may differ.
    if (changed || before != std::pair(m_status, m_choices)) notifyChange();
}

void KivCalendarStore::rebuildChoices(const std::optional<std::set<std::string>> &preferring) {
    std::vector<CalendarChoice> choices;
    for (const auto &calendar : m_snapshot->calendars()) {
        // With a set, only the ids in it are on: {"a"} leaves a new calendar "b" off, and an empty
        // set turns all off. Without one, calendars that can be modified are on, except
        // subscriptions and birthdays.
        const bool isOn = preferring ? preferring->contains(calendar.id)
                                     : calendar.allowsContentModifications &&
                                           calendar.type != Backend::kSubscriptionType &&
                                           calendar.type != Backend::kBirthdayType;
        choices.push_back({calendar.id, calendar.title, calendar.sourceTitle.value_or("This Mac"), isOn});
    }
    // Plain byte order of UTF-8 is the order of Unicode scalar values.
    std::stable_sort(choices.begin(), choices.end(), [](const CalendarChoice &a, const CalendarChoice &b) {
        return a.sourceTitle != b.sourceTitle ? a.sourceTitle < b.sourceTitle : a.title < b.title;
    });
    // The comparison includes isOn, so a changed switch alone also emits the signal.
    if (choices != m_choices) {
        m_choices = std::move(choices);
        emit choicesChanged();
    }
    // Set after the choices, so a statusChanged listener already finds the new list.
    setStatus(m_choices.empty() ? Status::NoAccounts : Status::Connected);
}

void KivCalendarStore::setCalendar(const QString &id, bool isOn) { setCalendar(id.toStdString(), isOn); }

void KivCalendarStore::setCalendar(const std::string &id, bool isOn) {
    const auto found = std::find_if(m_choices.begin(), m_choices.end(),
                                    [&](const CalendarChoice &choice) { return choice.id == id; });
    if (found == m_choices.end()) return;
    // Marked even when the switch already had this value: from here on, "all off" is a choice that
    // a later read keeps instead of returning to the default.
    m_selectionChosen = true;
    if (found->isOn != isOn) {
        found->isOn = isOn;
        emit choicesChanged();
    }
    notifyChange();
}

// Answers from the last landed snapshot and returns nothing for an empty or reversed range. Events
// with equal starts keep the order in which the snapshot gave them.
std::vector<brevane::KivCalendar::Event> KivCalendarStore::events(brevane::Date from,
                                                                  brevane::Date to) const {
    std::vector<brevane::KivCalendar::Event> out;
    if (m_status != Status::Connected || !(from < to) || !m_snapshot) return out;
    const auto selected = selectedIDs();
    std::vector<std::string> ids;
    for (const auto &calendar : m_snapshot->calendars())
        if (selected.contains(calendar.id)) ids.push_back(calendar.id);
    if (ids.empty()) return out;
    for (auto &event : m_snapshot->events(from, to, ids)) {
        brevane::KivCalendar::Event mapped;
        // An event without a title still takes up time, so it gets a placeholder.
        mapped.title = event.title ? std::move(*event.title) : std::string("Busy");
        mapped.start = event.start;
        mapped.end = event.end;
        mapped.isAllDay = event.isAllDay;
        for (auto &attendee : event.attendees) {
            // Addresses and names are collected separately: an attendee with a name but another
            // scheme adds only a name. The two lists can differ in length, so their positions do
            // not pair up.
            if (attendee.scheme == "mailto") mapped.attendeeEmails.push_back(std::move(attendee.url));
            if (attendee.name) mapped.attendeeNames.push_back(std::move(*attendee.name));
        }
        if (event.calendarID) mapped.calendarID = std::move(*event.calendarID);
        out.push_back(std::move(mapped));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
    return out;
}

std::vector<std::string> KivCalendarStore::availabilityLines(brevane::Date now) const {
    if (m_status != Status::Connected) return {};
    // Without a switched-on calendar there is no data to call time free.
    if (selectedIDs().empty()) return {};
    // One calendar object serves the range, the free slots and the zone of the printed lines,
    // which keeps them consistent.
    const brevane::Calendar calendar;
    const brevane::Date end = calendar.addingDays(now, brevane::KivCalendar::defaultLookaheadDays);
    const auto freeTime = brevane::KivCalendar::freeSlots(
        events(now, end), now, brevane::KivCalendar::defaultLookaheadDays, calendar);
    return brevane::KivCalendar::slotLines(freeTime, lumora::KivDates::localeID(), calendar.zoneID());
}

void KivCalendarStore::startObserving() {
    // Calling this again while observing is harmless; a second watcher would double the
    // connections.
    if (m_watcher) return;
    m_watcher = std::make_unique<QFileSystemWatcher>();
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this,
                     [this] { m_debounce.start(); });
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, this, [this] { m_debounce.start(); });
    // The folder itself at once: a file added while the first read runs is not missed.
    if (const auto folder = m_backend.folder()) m_watcher->addPath(QString::fromStdString(folder->string()));
    watchFiles();
}

void KivCalendarStore::stopObserving() {
    // Stops a pending timer too, otherwise a change noted just before would still start a read.
    m_debounce.stop();
    m_watcher.reset();
}

// What the last read names: the folder, its files and its sub-folders. An edit in place touches
// only the file, while sync tools replace the files of a sub-folder by renaming, which the
// sub-folder reports. Watching each of their thousands of files would exhaust the system's
// watch limit.
void KivCalendarStore::watchFiles() {
    if (!m_watcher || !m_snapshot) return;
    // Asks the watcher itself, because Qt stops watching a file that was removed or renamed; such
    // a path is missing here and is added again if the new snapshot names it.
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    QStringList added;
    for (const auto &path : m_snapshot->watchedPaths()) {
        const QString text = QString::fromStdString(path.string());
        if (!watched.contains(text)) added << text;
    }
    if (!added.isEmpty()) m_watcher->addPaths(added);
}

void KivCalendarStore::calendarFilesChanged() {
    // A connection still reading its first calendars follows changes too.
    if (!m_preferring && (m_status == Status::Off || m_status == Status::Denied)) return;
    startRead();
}

void KivCalendarStore::notifyChange() {
    if (!m_onChange) return;
    // A readable folder without calendars still counts as enabled, so an empty folder does not
    // turn the setting off.
    m_onChange(m_status == Status::Connected || m_status == Status::NoAccounts, selectedIDs());
}

void KivCalendarStore::openCalendarPrivacySettings() { connectCalendar(); }

void KivCalendarStore::openInternetAccounts() {
    const auto folder = m_backend.folder();
    // The check of openUrl matters because calling an empty std::function throws.
    if (!folder || !openUrl) return;
    openUrl(QUrl::fromLocalFile(QString::fromStdString(folder->string())));
}
