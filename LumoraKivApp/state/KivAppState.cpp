// The published fields: guarded setters that notify, the texts the views bind on, and the
// timer that tells the derived views when the passing of time changes them.
#include "LumoraKivApp/state/KivAppState.hpp"

#include "LumoraKivApp/state/KivRelationshipCache.hpp"
#include "LumoraKivApp/support/KivBidi.hpp"

#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <limits>
#include <type_traits>

namespace {

// Stores the value; true when the field changed (always for types without equality).
template <class T> bool replace(T &field, T value) {
    // The comparison is compiled only for types that have one, so the template also accepts types
    // without operator==.
    if constexpr (std::equality_comparable<T>) {
        if (field == value) return false;
    }
    field = std::move(value);
    return true;
}

// Passes the length explicitly, because a string_view need not end in a null character.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

void KivAppState::setPhase(Phase phase) {
    // The failure screen of an unsaved change is left only once the change is on disk: whatever
    // ends there (a refresh, an analysis, the access probe) tries the save first, and stays while
    // it still fails.
    if (m_decisionsSaveError && !std::holds_alternative<Failed>(phase)) {
        // The error is read again after the save attempt. If it is still set, the requested phase
        // is dropped, not queued, so the caller's transition does not happen later by itself.
        saveDispositions();
        if (m_decisionsSaveError) return;
    }
    if (replace(m_phase, std::move(phase))) emit phaseChanged();
}

void KivAppState::setTab(Tab tab) {
    // Choosing the current tab again returns here and leaves an open detail in place. A real
    // change closes the detail, but only after tabChanged, so handlers of that signal still see
    // the old one.
    if (!replace(m_tab, tab)) return;
    emit tabChanged();
    setDetail(std::nullopt);
}

void KivAppState::setDetail(std::optional<Detail> detail) {
    if (replace(m_detail, std::move(detail))) emit detailChanged();
}

void KivAppState::setAllWorkItems(std::vector<brevane::KivWorkQueue::Item> items) {
    if (!replace(m_allWorkItems, std::move(items))) return;
    emit allWorkItemsChanged();
    inputsChanged();
}

void KivAppState::setDiscoveryProgress(std::optional<std::pair<int, int>> progress) {
    if (replace(m_discoveryProgress, progress)) emit discoveryProgressChanged();
}

void KivAppState::setThreads(std::vector<brevane::ContactThread> threads) {
    // A new list object replaces the old one instead of being assigned into it, so whoever shares
    // the earlier list keeps it unchanged. There is no comparison: every call counts as a new
    // publication and notifies.
    m_threads = std::make_shared<ThreadList>(std::move(threads));
    // The number identifies this set of threads and names. An incremental run copies it at its
    // start into its prepared merge, which ties that merge to the lists it was worked out from.
    ++m_publication;
    // Nameless names depend on both threads and names, so they are made again before any signal
    // lets a reader combine new threads with old names.
    nameTheNameless();
    emit threadsChanged();
    inputsChanged();
}

void KivAppState::setNames(std::map<std::string, std::string> names) {
    if (*m_names == names) return;
    m_drops.replace(m_names, std::move(names));
    ++m_publication;
    nameTheNameless();
    emit namesChanged();
    inputsChanged();
}

void KivAppState::publishThreads(std::vector<brevane::ContactThread> threads,
                                 std::map<std::string, std::string> names,
                                 std::optional<brevane::NamelessNames> nameless,
                                 std::shared_ptr<const lumora::KivRelationshipFacts> facts,
                                 const std::shared_ptr<lumora::KivRelationshipViews> &views) {
    // The new list is installed first and the old one is then handed to m_drops.
    m_drops.drop(std::exchange(m_threads, std::make_shared<ThreadList>(std::move(threads))));
    // What is replaced is freed off this thread: the names and nameless names cover every person.
    const bool renamed = *m_names != names;
    // The comparison above has to come first, because this call moves `names` away.
    m_drops.replace(m_names, std::move(names));
    ++m_publication;
    // Names worked out ahead by the run are taken as they are, leaving only nameThreads() to do;
    // without them they are made here over the threads and names just stored.
    if (nameless) {
        m_drops.replace(m_nameless, std::move(*nameless));
        nameThreads();
    } else {
        nameTheNameless();
    }
    // Made over exactly these threads and names, so the views read them without a walk here.
    if (facts && nameless) lumora::KivRelationshipCache::adopt(*this, std::move(facts));
    // Adoption comes after the new fields are stored and before the signals, so a handler reading
    // the cache finds the views that belong to these threads.
    if (views) lumora::KivRelationshipCache::adopt(*this, views);
    // Before the threads' notice, so no view reads them with the earlier private channels.
    refreshPrivateChannelDetection();
    // All fields are in place before the first signal. namesChanged is sent only when the names
    // differ, and a single inputsChanged() at the end covers both, so the derived views are
    // announced once per publication.
    emit threadsChanged();
    if (renamed) emit namesChanged();
    inputsChanged();
}

void KivAppState::setLastUpdated(std::optional<brevane::Date> date) {
    if (replace(m_lastUpdated, date)) emit lastUpdatedChanged();
}

void KivAppState::setRefreshing(bool on) {
    if (replace(m_isRefreshing, on)) emit isRefreshingChanged();
}

void KivAppState::setAnalyzingWork(bool on) {
    if (replace(m_isAnalyzingWork, on)) emit isAnalyzingWorkChanged();
}

void KivAppState::setWorkAnalysisFailed(bool on) {
    if (replace(m_workAnalysisFailed, on)) emit workAnalysisFailedChanged();
}

void KivAppState::setWorkAnalysisIsPartial(bool on) {
    if (replace(m_workAnalysisIsPartial, on)) emit workAnalysisIsPartialChanged();
}

// The order decides which problem is shown: demo mode hides them all, then a missing setup, then a
// disallowed address, and last the fault kept from a failed call. A stored fault therefore stays
// hidden while the configuration itself is at fault.
lumora::KivRelaySetup::Problem KivAppState::relayProblem() const {
    using Problem = lumora::KivRelaySetup::Problem;
    if (m_flags.isDemoMode) return Problem::none;
    if (!m_services.ai.available()) return Problem::notConfigured;
    if (!m_services.ai.addressAllowed()) return Problem::badAddress;
    return m_relayFault;
}

QString KivAppState::relayProblemText() const {
    // The address comes from a file the user edits: it may hold direction or invisible characters.
    const std::string address = brevane::text::cleanLine(m_services.ai.relayAddress());
    // An empty address is passed on bare, so that it stays empty instead of becoming a string of
    // isolation marks.
    return QString::fromStdString(lumora::KivRelaySetup::sentence(
        relayProblem(), address.empty() ? address : lumora::bidi::isolated(address)));
}

void KivAppState::setRelayFault(lumora::KivRelaySetup::Problem fault) {
    if (replace(m_relayFault, fault)) emit relayProblemChanged();
}

// A failure that points to a setup problem is first stored as the relay fault, which also updates
// the bound problem text. That sentence wins over the one for the single call; an empty string
// means neither had anything to say.
std::string KivAppState::relayFailureText(const std::exception_ptr &failure) {
    if (const auto shown = lumora::KivRelaySetup::problemOf(failure)) setRelayFault(*shown);
    if (const QString setUp = relayProblemText(); !setUp.isEmpty()) return setUp.toStdString();
    return lumora::KivRelaySetup::callFailureText(failure).value_or(std::string());
}

void KivAppState::setRelationshipSearch(std::string text) {
    if (!replace(m_relationshipSearch, std::move(text))) return;
    emit relationshipSearchChanged();
    inputsChanged();
}

void KivAppState::setRelationshipFilter(RelationshipFilter filter) {
    if (!replace(m_relationshipFilter, filter)) return;
    emit relationshipFilterChanged();
    inputsChanged();
}

void KivAppState::setDemoFilmScene(DemoFilmScene scene) {
    if (replace(m_demoFilmScene, scene)) emit demoFilmSceneChanged();
}

void KivAppState::setTypeProposals(std::vector<brevane::KivTypeProposal> proposals) {
    if (replace(m_typeProposals, std::move(proposals))) emit typeProposalsChanged();
}

void KivAppState::setProposingTypes(bool on) {
    if (replace(m_isProposingTypes, on)) emit isProposingTypesChanged();
}

void KivAppState::setDispositions(State state) {
    // Stored without a comparison, so every call notifies and recomputes the derived views, even
    // with equal content.
    m_dispositions = std::move(state);
    dispositionsDidChange();
}

void KivAppState::dispositionsDidChange() {
    emit dispositionsChanged();
    inputsChanged();
}

void KivAppState::setWhatsAppStatus(WhatsAppIntegrationStatus status) {
    if (replace(m_whatsappStatus, status)) emit whatsappStatusChanged();
}

void KivAppState::setWhatsAppLastSyncFailed(bool failed) {
    if (replace(m_whatsappLastSyncFailed, failed)) emit whatsappLastSyncFailedChanged();
}

void KivAppState::setMergeProposals(std::vector<brevane::PersonResolver::MergeProposal> proposals) {
    if (replace(m_mergeProposals, std::move(proposals))) emit mergeProposalsChanged();
}

void KivAppState::setGroupHandleIDs(std::set<std::string> handles) {
    if (!replace(m_groupHandleIDs, std::move(handles))) return;
    emit groupHandleIDsChanged();
    inputsChanged();
}

void KivAppState::setDocumentList(std::vector<brevane::KivDocument> documents) {
    if (replace(m_documentList, std::move(documents))) emit documentListChanged();
}

void KivAppState::setSelectedDocumentID(std::optional<std::string> id) {
    if (replace(m_selectedDocumentID, std::move(id))) emit selectedDocumentIDChanged();
}

void KivAppState::setSelectedDocumentIDText(const QString &id) {
    // An empty string from the views stands for no selection and is stored as nullopt.
    setSelectedDocumentID(id.isEmpty() ? std::nullopt : std::optional<std::string>(id.toStdString()));
}

void KivAppState::setDraftingItemIDs(std::set<std::string> ids) {
    if (replace(m_draftingItemIDs, std::move(ids))) emit draftingItemIDsChanged();
}

void KivAppState::setDocumentError(std::optional<std::string> text) { setAlert(std::move(text), false); }

void KivAppState::setAlert(std::optional<std::string> text, bool saveRefused) {
    // The flag is worked out before the text is moved on the next line, and clearing the text
    // clears it as well. In that next condition the text's replace must stay on the left of `||`:
    // with `kind` first, a changed flag would short-circuit and the new text would not be stored.
    const bool kind = replace(m_documentErrorIsSave, saveRefused && text);
    if (replace(m_documentError, std::move(text)) || kind) emit documentErrorChanged();
}

void KivAppState::setSelfThreadHandleID(std::optional<std::string> handle) {
    if (replace(m_selfThreadHandleID, std::move(handle))) emit selfThreadHandleIDChanged();
}

void KivAppState::setPrivateChannelHandleIDs(std::set<std::string> handles) {
    if (!replace(m_privateChannelHandleIDs, std::move(handles))) return;
    emit privateChannelHandleIDsChanged();
    inputsChanged();
}

void KivAppState::setSelfThreadTestResult(std::optional<std::string> text) {
    if (replace(m_selfThreadTestResult, std::move(text))) emit selfThreadTestResultChanged();
}

// The two fields notify separately, so a handler of guessedWorldChanged still reads the previous
// signal text.
void KivAppState::setWorldGuess(std::optional<std::string> world, std::optional<std::string> signal) {
    if (replace(m_guessedWorld, std::move(world))) emit guessedWorldChanged();
    if (replace(m_worldSignal, std::move(signal))) emit worldSignalChanged();
}

void KivAppState::setFillingStarterLists(bool on) {
    if (replace(m_isFillingStarterLists, on)) emit isFillingStarterListsChanged();
}

void KivAppState::setWatchListCount(int count) {
    if (replace(m_watchListCount, count)) emit watchListCountChanged();
}

QString KivAppState::phaseName() const { return qs(lumora::phaseWord(m_phase)); }
QString KivAppState::phaseMessage() const { return QString::fromStdString(lumora::phaseText(m_phase)); }
QString KivAppState::tabName() const { return qs(lumora::word(m_tab)); }

void KivAppState::setTabName(const QString &name) {
    // A word that names no tab is ignored, and the current tab stays.
    if (const auto tab = lumora::tabFromWord(name.toStdString())) setTab(*tab);
}

QString KivAppState::detailKind() const {
    if (!m_detail) return {};
    return std::visit(
        [](const auto &d) -> QString {
            using D = std::decay_t<decltype(d)>;
            // The last branch takes whatever is neither a person nor a group, so a new Detail
            // alternative would be reported as "smartList" until it gets its own branch.
            if constexpr (std::is_same_v<D, PersonDetail>)
                return QStringLiteral("person");
            else if constexpr (std::is_same_v<D, GroupDetail>)
                return QStringLiteral("group");
            else
                return QStringLiteral("smartList");
        },
        *m_detail);
}

QString KivAppState::detailValue() const {
    if (!m_detail) return {};
    return std::visit(
        [](const auto &d) -> QString {
            using D = std::decay_t<decltype(d)>;
            // Gives the identifier that goes with detailKind(): handle, group or list. The
            // branches here and there must be kept in step, since a reader needs the kind to
            // interpret the value.
            if constexpr (std::is_same_v<D, PersonDetail>)
                return QString::fromStdString(d.handleID);
            else if constexpr (std::is_same_v<D, GroupDetail>)
                return QString::fromStdString(d.groupID);
            else
                return QString::fromStdString(d.listID);
        },
        *m_detail);
}

QString KivAppState::relationshipFilterLabel() const { return qs(lumora::rawValue(m_relationshipFilter)); }

void KivAppState::setRelationshipFilterLabel(const QString &label) {
    if (const auto filter = lumora::relationshipFilterFromRaw(label.toStdString()))
        setRelationshipFilter(*filter);
}

QString KivAppState::demoFilmSceneName() const { return qs(lumora::word(m_demoFilmScene)); }
QString KivAppState::whatsappStatusName() const { return qs(lumora::word(m_whatsappStatus)); }

void KivAppState::setDocumentErrorText(const QString &text) {
    setDocumentError(text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString()));
}

void KivAppState::inputsChanged() {
    // While a hold is alive, changes are only noted. Ten setters called under one hold thus lead
    // to one derivedViewsChanged instead of ten.
    if (m_inputsHeld > 0) {
        m_inputsOwed = true;
        return;
    }
    emit derivedViewsChanged();
    armDerivedViewsTimer();
}

KivAppState::InputsHold::~InputsHold() {
    // Holds nest by count: with two alive, ending the inner one takes 2 to 1 and does nothing, and
    // ending the outer one reaches 0 and sends what is owed. The short circuit leaves the owed
    // flag alone until then, and the exchange clears it before inputsChanged() runs, so a later
    // hold starts fresh.
    if (--m_state.m_inputsHeld == 0 && std::exchange(m_state.m_inputsOwed, false)) m_state.inputsChanged();
}

// Finds the earliest moment at which time alone alters the derived views and arms one timer for
// it. inputsChanged() calls this after each announcement, because new threads or dispositions can
// move that moment.
void KivAppState::armDerivedViewsTimer() {
    const brevane::Date now = m_clock();
    // Local midnight changes what is due today; a snooze's end brings its item back.
    brevane::Date next = brevane::dates::addLocalDays(brevane::dates::startOfLocalDay(now), 1);
    // Keeps the earliest snooze end that lies ahead and before midnight. At 15:00, with snoozes
    // ending at 14:00, 18:00 and 20:00, the first is skipped as past and 18:00 is chosen.
    for (const auto &[id, until] : m_dispositions.snoozedUntil)
        if (until > now && until < next) next = until;
    // A person or group goes quiet just after its last message turns 30 days old.
    if (const auto quiet = lumora::KivRelationshipCache::nextQuietMoment(*this, now);
        quiet && quiet->adding(0.001) < next)
        next = quiet->adding(0.001);
    m_nextDerivedChange = next;
    // Whole milliseconds, rounded up so the timer never fires just before the moment.
    const double ms = std::ceil(next.since(now) * 1000.0);
    // For example 0.2504 s is 250.4 ms and becomes 251. The clamp keeps the conversion to int
    // defined; midnight already limits the wait to about a day, far below the int maximum.
    // Starting a running QTimer restarts it, so the earlier moment is replaced.
    m_derivedViewsTimer.start(static_cast<int>(std::clamp(ms, 0.0, double(std::numeric_limits<int>::max()))));
}
