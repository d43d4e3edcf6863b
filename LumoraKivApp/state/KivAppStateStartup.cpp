// Start-up in its fixed order, teardown, the saving of the decisions and the WhatsApp status.
#include "LumoraKivApp/state/KivAppState.hpp"

#include "LumoraKivApp/state/KivRelationshipCache.hpp"

#include "Brevane/corpus/CorpusStore.hpp"
#include "Brevane/corpus/MessageCorpus.hpp"
#include "Brevane/foundation/Hash.hpp"
#include "Brevane/intelligence/KivAgentMemory.hpp"
#include "Brevane/intelligence/KivDocumentStore.hpp"
#include "Brevane/sources/DatabaseCopier.hpp"
#include "Brevane/sources/SourceID.hpp"
#include "Brevane/sources/WhatsAppSource.hpp"

#include <exception>

namespace KivDispositionStore = lumora::KivDispositionStore;

KivAppState::KivAppState(brevane::PlatformPaths paths, lumora::KivLaunchFlags flags, Clock clock,
                         lumora::KivPassServices &services, lumora::KivNeighbours neighbours, QObject *parent)
    : QObject(parent), m_paths(std::move(paths)), m_flags(flags), m_clock(std::move(clock)),
      m_services(services), m_neighbours(std::move(neighbours)),
      m_decisionsFile(KivDispositionStore::fileURL(m_paths.supportFolder)),
      m_selfThreadLedgerFile(m_paths.supportFolder / kSelfThreadLedgerFileName),
      m_tasksFile(m_paths.supportFolder / kScheduledTasksFileName) {
    lumora::KivRelationshipCache::attach(*this); // first, so a change drops it before views read
    m_derivedViewsTimer.setSingleShot(true);
    connect(this, &KivAppState::unsavedChanged, this, &KivAppState::forgetRestoredFiles);
    connect(&m_derivedViewsTimer, &QTimer::timeout, this, [this] {
        emit derivedViewsChanged();
        armDerivedViewsTimer();
    });
    runStartup();
    armDerivedViewsTimer();
}

KivAppState::~KivAppState() {
    // No settings write may reach the state once it is gone.
    if (m_services.telemetry) m_services.telemetry->defaults().setOnWrite({});
    m_analysisTask.stop();
    m_workDiscoveryTask.stop();
    m_selfThreadTestTask.stop();
    // A click's corpus write (the source switch, a merge) is the user's decision: the last one
    // lands before the state goes, rather than being stopped with its worker. Superseded ones
    // write nothing, and the stopped run lets go of the corpus. A switch still waiting behind
    // another program's hold is asked to stop (the quit kept it in the recovery file), so the
    // end does not wait for as long as that program holds the corpus.
    m_mergeWorker.wait();
    m_sourceSwitchWorker.stop();
    m_sourceSwitchWorker.wait();
    // A running type-proposal request is left to end on its own; the workers join as they go.
}

void KivAppState::runStartup() {
    const bool demo = m_flags.isDemoMode;
    const auto &support = m_paths.supportFolder;

    // 1. Initial values (the member initialisers); a new analysis generation.
    m_analysisGeneration = brevane::makeUUID();
    watchSettingsWrites();
    // 2. The work ledger, in demo mode too.
    m_workLedger = brevane::KivWorkLedger::load(support);
    // 3. The launch flags (parsed once by the caller); the tab starts at the demo start tab.
    m_tab = m_flags.demoStartTab;
    // 4. The live Messages database.
    m_chatDBPath = m_paths.messagesDatabase.string();
    // 5. Agent memory over its folder, in memory only in demo mode.
    m_agentMemory = m_neighbours.makeAgentMemory(
        demo ? std::nullopt : std::optional(brevane::KivAgentMemory::defaultDirectory(m_paths)));
    // Whoever writes a note (the agent, the person page), a refusal is kept and said.
    m_agentMemory->setOnWrite([this](bool unsaved) {
        noteMemorySetAside();
        if (unsaved)
            keepUnsaved(Store::memory);
        else
            unsavedSaved(Store::memory);
    });
    // 6. The watch list over the support folder, in memory only in demo mode.
    m_checklist.emplace(demo ? std::nullopt : std::optional(support));
    // 7. The decisions, in demo mode too: missing or undecodable gives the empty state.
    m_dispositions = KivDispositionStore::load(m_decisionsFile);
    m_dispositionsWritten = m_dispositions;
    if (!demo && m_decisionsFile.wasUnreadable()) keepUnreadableDecisions();
    // 8. The document store over its folder, in memory only in demo mode.
    m_documents = m_neighbours.makeDocumentStore(
        demo ? std::nullopt : std::optional(brevane::KivDocumentStore::defaultDirectory(support)));
    // The memory-only store starts with the demo's sample document, so the Documents page is filled.
    if (demo) {
        try {
            storeDemoDocument(std::nullopt, std::nullopt, std::nullopt);
        } catch (const std::exception &) { // a store that keeps nothing shows the empty page
        }
    }
    // 9. The cached work of the last run (nothing in demo mode).
    reconcileCachedWorkOnLaunch();
    // 10. Temporary database copies older than six hours; a failed sweep is ignored.
    try {
        brevane::DatabaseCopier::removeStaleCopiesChecked(kStaleCopyAge, m_clock(), m_paths.tempBase);
    } catch (const std::exception &) {
    }
    // 11. The WhatsApp status.
    refreshWhatsAppStatus();
    // 12. The self-thread ledger; missing or undecodable gives the empty ledger.
    loadSelfThreadLedger();
    // 13. The standing agent tasks (none in demo mode); what could not be read is set aside and
    // told, and the leftovers of writes a killed launch left go.
    loadScheduledTasks();
    setAsideUnreadableFiles();
    // 14. The document list and the watch-list count.
    m_documentList = m_documents->list();
    m_watchListCount = static_cast<int>(m_checklist->entries().size());
    // 15. The user's identity for usage events.
    const auto &name = m_dispositions.userName;
    const auto &email = m_dispositions.userEmail;
    if (m_services.telemetry && ((email && !email->empty()) || (name && !name->empty())))
        m_services.telemetry->setIdentity(name.value_or(""), email.value_or(""));
    // 16. Onboarding.
    applyOnboardingRule();
    // Changes the last session's end could not save, offered back (the user's stores only).
    if (demo) return;
    std::vector<lumora::KivRecoverySetAside> setAside;
    m_recoveries = lumora::KivRecovery::findAll(m_paths, &setAside);
    for (const auto &file : setAside)
        noteSetAside(file.original,
                     file.laterVersion
                         ? "A later version of Ostrel kept changes in " + file.original.string() +
                               " that this version can\u2019t read. The file is left there for that version."
                         : "Ostrel couldn\u2019t read the changes it kept in " + file.original.string() +
                               " when it last closed. The unreadable file is kept at " + file.kept.string() +
                               ".");
}

void KivAppState::applyOnboardingRule() {
    if (m_flags.onboarding) {
        // Shown again at this launch; the next save of the decisions writes it.
        m_dispositions.onboardingCompleted = false;
        return;
    }
    if (m_dispositions.onboardingCompleted) return;
    // A user who already organised work is not sent through onboarding.
    if (!m_dispositions.relationshipGroups.empty() || !m_dispositions.savedSmartLists.empty() ||
        !m_dispositions.completedIDs.empty()) {
        m_dispositions.onboardingCompleted = true;
        saveDispositions();
    }
}

void KivAppState::saveDispositions() {
    if (m_flags.isDemoMode) return;
    std::optional<std::string> error;
    try {
        // The unreadable file could not be set aside at launch and was moved only now: the
        // notice names where it really is, again if it was dismissed, since it named the old place.
        std::string bytes = KivDispositionStore::encode(m_dispositions);
        auto kept = m_decisionsFile.save(bytes);
        m_dispositionsWritten = std::move(bytes);
        if (kept) {
            m_unreadableDecisionsCopy = std::move(kept);
            emit decisionsFileStatusChanged();
        }
    } catch (const std::exception &e) {
        error = e.what();
    }
    if (error != m_decisionsSaveError) {
        m_decisionsSaveError = std::move(error);
        emit decisionsFileStatusChanged();
        emit unsavedChanged();
    }
    if (m_decisionsSaveError) setPhase(Failed{kSaveFailedMessage});
}

// The user's choices are gone from this launch: move the file aside now, so the notice can say
// where it is kept, rather than at the first save.
void KivAppState::keepUnreadableDecisions() {
    try {
        m_unreadableDecisionsCopy = m_decisionsFile.setAside();
    } catch (const std::exception &) {
        // It is still where it was; the first save tries the move again and names the new place.
        m_unreadableDecisionsCopy = m_decisionsFile.path();
    }
}

void KivAppState::dismissUnreadableDecisionsNotice() {
    if (!m_unreadableDecisionsCopy && m_setAsideFiles.empty()) return;
    m_unreadableDecisionsCopy.reset();
    m_setAsideFiles.clear();
    emit decisionsFileStatusChanged();
}

void KivAppState::refreshWhatsAppStatus() {
    if (m_flags.isDemoMode) {
        m_whatsappWorker.stop();
        setWhatsAppStatus(WhatsAppIntegrationStatus::off);
        return;
    }
    if (!brevane::WhatsAppSource::isInstalled(brevane::WhatsAppSource::defaultContainerURL(m_paths))) {
        m_whatsappWorker.stop();
        setWhatsAppStatus(WhatsAppIntegrationStatus::notInstalled);
        return;
    }
    // A switch under way settles the status itself: a read now could see the corpus before its write.
    if (m_sourceSwitchWorker.isRunning()) return;
    // A switch the corpus refused shows as clicked until it is written.
    if (m_keptSourceSwitch) {
        m_whatsappWorker.stop();
        setWhatsAppStatus(m_keptSourceSwitch->kept ? WhatsAppIntegrationStatus::on
                                                   : WhatsAppIntegrationStatus::off);
        return;
    }
    // The corpus is SQLite: read it off the main thread, and never make one just to read it.
    const auto archive = brevane::MessageCorpus::defaultArchiveURL(m_paths).string();
    m_whatsappWorker.start(
        [archive](std::stop_token) {
            brevane::MessageCorpus corpus(archive, brevane::CorpusStore::OpenMode::existing);
            return corpus.enabledSources().contains(brevane::SourceID::whatsapp);
        },
        [this](bool enabled) {
            m_whatsappStatusRead = true;
            setWhatsAppStatus(enabled ? WhatsAppIntegrationStatus::on : WhatsAppIntegrationStatus::off);
        },
        [this](const std::exception_ptr &) {
            m_whatsappStatusRead = false;
            setWhatsAppStatus(WhatsAppIntegrationStatus::off);
        });
}

void KivAppState::usageEvent(std::string_view name, std::string_view stage, std::optional<double> value) {
    if (m_flags.isDemoMode || !m_services.telemetry) return;
    m_services.telemetry->event(name, stage, value);
}
