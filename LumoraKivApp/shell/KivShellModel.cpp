/*
 * Turns the application state into screen names, texts and counts for QML, and passes the user's
 * actions back to that state. The static functions do the wording from plain arguments; the
 * instance getters feed them from m_state and fall back to a neutral value while no state is set.
 * Nothing is cached: a getter works out its answer at each read, and setAppState merges the
 * state's signals into the single changed signal that makes QML read again. A getter that comes to
 * depend on another part of the state therefore needs that part's signal connected there too.
 */
#include "LumoraKivApp/shell/KivShellModel.hpp"

#include "LumoraKivApp/shell/KivUrlOpener.hpp"
#include "LumoraKivApp/state/KivSampleNames.hpp"
#include "LumoraKivApp/support/KivRelativeDate.hpp"

#include <QStringList>

#include <cmath>
#include <variant>

namespace {

// Passes the length along because a string_view need not end in a zero byte.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "5 minutes ago": counted, never named.
QString counted(long long n, lumora::KivRelativeDate::Unit unit) {
    // The past is a negative amount, so 5 minutes ago goes in as -5. The final false asks for the
    // number even where a word such as "yesterday" exists; relativeText leaves this helper out
    // when it wants that word.
    return QString::fromStdString(lumora::KivRelativeDate::words(
        -static_cast<double>(n), unit, lumora::KivRelativeDate::Width::wide, false));
}

} // namespace

KivShellModel::KivShellModel(QObject *parent) : QObject(parent) {}

// Swaps the observed state; null is accepted and leaves the getters on their fallback values.
void KivShellModel::setAppState(KivAppState *state) {
    // Setting the same state again must stop here, or each signal would be connected twice and
    // changed would fire twice.
    if (m_state == state) return;
    // Without this, the previous state would go on triggering changed for values that are no
    // longer read from it.
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state) {
        // The braced list needs all its member pointers to have one type, so a signal with
        // different parameters has to be connected on its own.
        for (auto signal : {&KivAppState::phaseChanged, &KivAppState::dispositionsChanged,
                            &KivAppState::allWorkItemsChanged, &KivAppState::derivedViewsChanged,
                            &KivAppState::isRefreshingChanged, &KivAppState::lastUpdatedChanged,
                            &KivAppState::threadsChanged, &KivAppState::decisionsFileStatusChanged})
            connect(m_state, signal, this, &KivShellModel::changed);
    }
    // Both signals are needed: appStateChanged covers the appState property alone, while the
    // properties derived from the state listen to changed.
    emit appStateChanged();
    emit changed();
}

// The order of the tests is the rule. With access missing and onboarding not completed, a user
// outside demo mode gets "onboarding", not "access"; once onboarding is completed the same phase
// gives "access".
QString KivShellModel::contentFor(const KivAppState::Phase &phase, bool demo, bool demoFilm,
                                  bool onboardingCompleted) {
    const bool ready = std::holds_alternative<KivAppState::Ready>(phase);
    // The film waits for the ready phase, so until then the film mode falls through to the other
    // screens, such as "progress".
    if (demoFilm && ready) return QStringLiteral("film");
    // Demo mode skips onboarding whatever the flag says, so the sample decisions need not set it.
    if (!demo && !onboardingCompleted) return QStringLiteral("onboarding");
    if (ready) return QStringLiteral("main");
    if (std::holds_alternative<KivAppState::NeedsAccess>(phase)) return QStringLiteral("access");
    if (std::holds_alternative<KivAppState::Failed>(phase)) return QStringLiteral("failure");
    // Takes the phases not named above, Indexing among them.
    return QStringLiteral("progress");
}

QString KivShellModel::accessText(const brevane::MessagesDatabaseAccess &access) {
    using Kind = brevane::MessagesDatabaseAccess::Kind;
    // Has no default case, so a compiler that warns about unhandled enum values can point here
    // when a kind is added.
    switch (access.kind) {
    case Kind::granted:
        return QStringLiteral("Messages access is ready.");
    case Kind::permissionDenied:
        return QStringLiteral(
            "Add Ostrel Dev in Privacy & Security \u2192 Full Disk Access, then relaunch it.");
    case Kind::databaseMissing:
        return QStringLiteral(
            "No local Messages database was found. Open Messages and let it finish syncing.");
    case Kind::unavailable:
        return QStringLiteral("Messages is temporarily unavailable (system error %1).")
            .arg(access.errorNumber);
    case Kind::notRegularFile:
        return QStringLiteral("The Messages database can\u2019t be read: it is not a regular file.");
    case Kind::notADatabase:
        return QStringLiteral(
            "The Messages database can\u2019t be read: it is empty, damaged or not a database. Open "
            "Messages and let it finish syncing.");
    }
    // Reached only by a value that matches no case; the screen then gets an empty text.
    return {};
}

// Picks the wording by host. On a Mac it hands over to the one-argument overload; elsewhere it
// names the file that was looked for, since the remedy there is to fix or copy that file rather
// than change a system setting.
QString KivShellModel::accessText(const brevane::MessagesDatabaseAccess &access, const lumora::KivHost &host,
                                  const brevane::PlatformPaths &paths) {
    using Kind = brevane::MessagesDatabaseAccess::Kind;
    if (host.isMac) return accessText(access);
    const QString chatDB = shownPath(paths.messagesDatabase, paths.home);
    switch (access.kind) {
    case Kind::permissionDenied:
        return QStringLiteral(
                   "Ostrel can\u2019t read %1. Make it readable for your user, then press Check again.")
            .arg(chatDB);
    case Kind::databaseMissing:
        return QStringLiteral("No Messages database was found at %1.").arg(chatDB);
    case Kind::notRegularFile:
        return QStringLiteral("Ostrel can\u2019t read %1: it is not a regular file.").arg(chatDB);
    case Kind::notADatabase:
        return QStringLiteral(
                   "Ostrel can\u2019t read %1: it is empty, damaged or not a Messages database. Copy chat.db "
                   "from the Mac again, with Messages quit there, then press Check again.")
            .arg(chatDB);
    // These two texts mention neither a settings pane nor a path, so the Mac's wording serves here
    // as well.
    case Kind::granted:
    case Kind::unavailable:
        break;
    }
    return accessText(access);
}

// Works on the path's text alone and never asks the file system, so it also handles files that
// don't exist and doesn't resolve links. With home /home/u, /home/u/data/chat.db becomes
// ~/data/chat.db, while /srv/chat.db gives ../../srv/chat.db and is therefore shown in full.
QString KivShellModel::shownPath(const std::filesystem::path &path, const std::filesystem::path &home) {
    const auto relative = path.lexically_relative(home);
    // The emptiness test has to come before begin() is read. The relative path is empty when no
    // relation can be formed, as between an absolute and a relative path. Comparing the whole
    // first component keeps a folder named "..x" inside home.
    if (home.empty() || relative.empty() || *relative.begin() == "..")
        return QString::fromStdString(path.string());
    return QStringLiteral("~/") + QString::fromStdString(relative.string());
}

QVariantList KivShellModel::sourcePlaces(const brevane::PlatformPaths &paths) {
    // Captures paths by reference, which is fine because the lambda is used only within this call.
    const auto place = [&](const char *key, const char *name, const std::filesystem::path &path,
                           const char *files) {
        // A map per place lets QML read the fields by name, so these keys are part of the contract
        // with the view.
        return QVariantMap{{QStringLiteral("key"), QString::fromUtf8(key)},
                           {QStringLiteral("name"), QString::fromUtf8(name)},
                           {QStringLiteral("path"), shownPath(path, paths.home)},
                           {QStringLiteral("files"), QString::fromUtf8(files)}};
    };
    return {place("messages", "Messages", paths.messagesDatabase,
                  "chat.db, with chat.db-wal and chat.db-shm when they exist"),
            place("contacts", "Contacts (optional)", paths.contactsFolder,
                  "every AddressBook-v22.abcddb below this folder"),
            place("whatsapp", "WhatsApp (optional)", paths.whatsappContainer,
                  "ChatStorage.sqlite and ContactsV2.sqlite")};
}

QString KivShellModel::copyInstructions(const lumora::KivHost &host) {
    if (host.isMac) return {};
    return QStringLiteral(
        "Ostrel reads copies of these files from a Mac. Quit Messages, Contacts and WhatsApp there, copy the "
        "files to the same places under your home folder here, then press Check again.");
}

// Measures elapsed time, not calendar days: something from 20 hours ago reads as hours even if
// midnight has passed since.
QString KivShellModel::relativeText(brevane::Date then, brevane::Date now) {
    // Rounds down to whole seconds. A date in the future gives a negative number, which the first
    // test below catches, so it reads the same as the present moment.
    const auto seconds = static_cast<long long>(std::floor(now.since(then)));
    constexpr long long kMinute = 60;
    constexpr long long kHour = 60 * kMinute;
    constexpr long long kDay = 24 * kHour;
    using lumora::KivRelativeDate::Unit;
    if (seconds < kMinute) return QString::fromStdString(lumora::KivRelativeDate::words(0, Unit::second));
    // Integer division drops the remainder: 119 seconds count as 1 minute and 3,599 as 59.
    if (seconds < kHour) return counted(seconds / kMinute, Unit::minute);
    if (seconds < kDay) return counted(seconds / kHour, Unit::hour);
    // From 24 up to 48 hours the named form is wanted, so this calls words directly, without
    // counted.
    if (seconds < 2 * kDay) return QString::fromStdString(lumora::KivRelativeDate::words(-1, Unit::day));
    if (seconds < 7 * kDay) return counted(seconds / kDay, Unit::day);
    // Weeks are the largest unit: 13 days give 1 week and 400 days give 57.
    return counted(seconds / (7 * kDay), Unit::week);
}

// Counts from 0, unlike KivSampleNames::contact, which the sample data calls with numbers from 1.
// An index past the end throws std::out_of_range.
QString KivShellModel::sampleFirstName(std::size_t index) {
    return qs(lumora::KivSampleNames::contacts.at(index).firstName);
}

QString KivShellModel::content() const {
    if (!m_state) return QStringLiteral("progress");
    return contentFor(m_state->phaseValue(), m_state->isDemoMode(), m_state->isDemoFilmMode(),
                      m_state->dispositions().onboardingCompleted);
}

// The state's own message is used only while indexing. Before that, and while no state is set, the
// text about checking access stands in.
QString KivShellModel::progressDetail() const {
    if (m_state && std::holds_alternative<KivAppState::Indexing>(m_state->phaseValue()))
        return m_state->phaseMessage();
    return QString::fromUtf8(kCheckingAccessText);
}

QString KivShellModel::failureMessage() const {
    if (m_state && std::holds_alternative<KivAppState::Failed>(m_state->phaseValue()))
        return m_state->phaseMessage();
    return {};
}

// A pending save error decides the headline, and failureDetail tests the same error, so headline
// and detail always speak of the same failure.
QString KivShellModel::failureHeadline() const {
    const bool unsaved = m_state && m_state->decisionsSaveError();
    return QString::fromUtf8(unsaved ? kSaveFailureHeadline : kFailureHeadline);
}

QString KivShellModel::failureDetail() const {
    if (!m_state || !m_state->decisionsSaveError()) return {};
    return QStringLiteral("Not saved: ") + QString::fromStdString(*m_state->decisionsSaveError());
}

QString KivShellModel::unreadableDecisionsText(const std::filesystem::path &kept) {
    return QStringLiteral(
               "Ostrel couldn\u2019t read your saved choices (reminders, lists, mutes, snoozes and "
               "your profile), so it started without them. The unreadable file is kept at %1.")
        .arg(QString::fromStdString(kept.string()));
}

// The saved choices come first, then the other files in the state's order. The parts are joined by
// a blank line, and with no parts the result is empty, which tells the view there is nothing to
// show.
QString KivShellModel::decisionsNotice() const {
    if (!m_state) return {};
    QStringList sentences;
    if (const auto &kept = m_state->unreadableDecisionsCopy()) sentences << unreadableDecisionsText(*kept);
    for (const auto &file : m_state->setAsideFiles())
        sentences << QString::fromStdString(file.sentence);
    return sentences.join(QStringLiteral("\n\n"));
}

void KivShellModel::dismissDecisionsNotice() {
    if (m_state) m_state->dismissUnreadableDecisionsNotice();
}

QString KivShellModel::accessDetail() const {
    // get_if gives null in every other phase, so the text is empty unless access is what's
    // missing.
    if (m_state)
        if (const auto *needs = std::get_if<KivAppState::NeedsAccess>(&m_state->phaseValue()))
            return accessText(needs->access, m_state->host, m_state->paths());
    return {};
}

// Empty on a Mac, where the settings pane is offered instead, so the view shows one remedy or the
// other.
QVariantList KivShellModel::sourcePlaces() const {
    if (!m_state || host().isMac) return {};
    return sourcePlaces(m_state->paths());
}

QString KivShellModel::progressNote() const {
    return QStringLiteral("This setup happens privately on your %1.").arg(QLatin1String(host().computer()));
}

// Adds open work and due reminders without matching them up: 4 items and 2 reminders show 6, even
// if they concern the same person.
int KivShellModel::badgeCount() const {
    if (!m_state) return 0;
    return static_cast<int>(m_state->visibleWorkItems().size() + m_state->dueReminders().size());
}

// The first rule that holds wins: the sample label hides refreshing, and refreshing hides the age
// of the last update. statusSymbol tests in the same order, so change both together.
QString KivShellModel::statusText() const {
    if (!m_state) return {};
    if (m_state->isDemoMode()) return QStringLiteral("Sample workspace");
    if (m_state->isRefreshing()) return QStringLiteral("Refreshing\u2026");
    if (const auto &last = m_state->lastUpdated())
        return QStringLiteral("Updated ") + relativeText(*last, brevane::Date::now());
    return {};
}

QString KivShellModel::sampleNote() const {
    if (!m_state || !m_state->isDemoMode()) return {};
    return QStringLiteral("Made-up people and messages. To open your own, quit and run scripts/run --own.");
}

// Refreshing has a text but deliberately returns no symbol, and this test must precede
// lastUpdated, or the check mark of the previous update would stand beside it.
QString KivShellModel::statusSymbol() const {
    if (!m_state) return {};
    if (m_state->isDemoMode()) return QStringLiteral("sparkles");
    if (m_state->isRefreshing()) return {};
    if (m_state->lastUpdated()) return QStringLiteral("checkmark.circle");
    return {};
}

// Depends on the sample names alone, which is why the property can be CONSTANT and works before a
// state is set.
QString KivShellModel::firstSampleCardTitle() const {
    return QStringLiteral("Send %1 the revised deck").arg(sampleFirstName(0));
}

QString KivShellModel::secondSampleCardTitle() const {
    return QStringLiteral("Follow through with %1").arg(sampleFirstName(2));
}

// Looks for the first sample contact among the state's actual relationships instead of returning
// its handle outright, so the sheet never opens on someone the workspace doesn't hold.
QString KivShellModel::demoDraftHandle() const {
    if (!m_state) return {};
    const auto &first = lumora::KivSampleNames::contacts.at(0);
    for (const auto &relationship : m_state->allRelationships())
        if (relationship.handleID == first.handle) return qs(relationship.handleID);
    return {};
}

// Empty exactly when the handle is, so the sheet gets both or neither. The wording answers the
// last message in the first sample history, which asks for the deck before 3pm.
QString KivShellModel::demoDraftGoal() const {
    if (demoDraftHandle().isEmpty()) return {};
    return QStringLiteral("Send %1 the revised deck before 3pm").arg(sampleFirstName(0));
}

void KivShellModel::start() {
    if (m_state) m_state->start();
}

// Leaves it to the state whether a refresh is due, since a window can become active many times;
// refresh() below asks for one outright.
void KivShellModel::activated() {
    if (m_state) m_state->refreshIfNeeded();
}

void KivShellModel::recheckAccess() {
    if (m_state) m_state->recheckAccess();
}

void KivShellModel::refresh() {
    if (m_state) m_state->refresh();
}

// Needs no state, so it has no null test like its neighbours.
void KivShellModel::openFullDiskAccessSettings() { lumora::KivUrlOpener::open(kFullDiskAccessLink); }

void KivShellModel::selectTab(const QString &tab) {
    if (m_state) m_state->setTabName(tab);
}

// Clears the error by storing an empty optional; the document itself is not touched here.
void KivShellModel::dismissDocumentError() {
    if (m_state) m_state->setDocumentError(std::nullopt);
}
