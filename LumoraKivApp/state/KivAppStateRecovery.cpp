// Every kept change in one value, for the quit's question and a session's end: what the saves
// still leave goes to a recovery file the next launch offers back.
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/intelligence/KivScheduledAgentTask.hpp"

#include <system_error>

lumora::KivKeptChanges KivAppState::keptChanges() const {
    lumora::KivKeptChanges changes;
    if (holdsUnsaved(Store::decisions))
        changes.decisions = lumora::KivDispositionStore::encode(m_dispositions);
    if (holdsUnsaved(Store::standingTasks))
        changes.standingTasks = brevane::KivScheduledAgentTasks::encode(m_scheduledAgentTasks);
    changes.documents = m_unsavedDocuments;
    if (holdsUnsaved(Store::memory)) changes.memoryNotes = m_agentMemory->unsavedNotes();
    return changes;
}

std::optional<std::filesystem::path> KivAppState::keepForNextLaunch() {
    if (m_flags.isDemoMode) return std::nullopt;
    saveUnsavedChanges();
    if (!hasUnsavedChanges()) return std::nullopt;
    const auto changes = keptChanges();
    if (changes.empty()) return std::nullopt;
    return lumora::KivKeptChanges::writeRecovery(changes, m_paths);
}

QString KivAppState::recoveryOffer() const {
    if (!m_recovery) return {};
    return QString::fromStdString("When Ostrel last closed, it couldn\u2019t save " +
                                  lumora::joinedInWords(m_recovery->changes.describe()) +
                                  ". It kept them in " + m_recovery->path.string() + ". Restore them now?");
}

void KivAppState::restoreRecovered() {
    if (!m_recovery) return;
    auto recovery = std::move(*m_recovery);
    m_recovery.reset();
    // The file goes first: a change restored now is the state's, said and kept as any other, and
    // must not come back a second time over later ones.
    std::error_code removed;
    std::filesystem::remove(recovery.path, removed);
    emit recoveryChanged();
    auto &changes = recovery.changes;
    if (changes.decisions) {
        try {
            m_dispositions = lumora::KivDispositionStore::decode(*changes.decisions);
            dispositionsDidChange();
            saveDispositions();
        } catch (const std::exception &) { // not decisions this build can read: left out
        }
    }
    if (changes.standingTasks) {
        try {
            setScheduledAgentTasks(brevane::KivScheduledAgentTasks::decode(*changes.standingTasks));
            saveScheduledTasks();
        } catch (const std::exception &) {
        }
    }
    if (!changes.memoryNotes.empty()) m_agentMemory->restoreNotes(changes.memoryNotes);
    if (!changes.documents.empty()) {
        for (auto &document : changes.documents)
            m_unsavedDocuments.push_back(std::move(document));
        saveKeptDocuments();
    }
}

void KivAppState::discardRecovered() {
    if (!m_recovery) return;
    std::error_code removed;
    std::filesystem::remove(m_recovery->path, removed);
    m_recovery.reset();
    emit recoveryChanged();
}
