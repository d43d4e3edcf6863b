// The two user decisions that reach into the corpus: accepting or dismissing a person merge, and
// switching the WhatsApp source. The corpus is SQLite: its work runs on a worker with a
// connection of its own, and the main thread publishes when it is done.
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

struct MergeResult {
    std::vector<brevane::PersonAliasGroup> aliasGroups;
    std::unordered_map<std::string, std::string> preferredAliasMap;
};

} // namespace

void KivAppState::acceptMergeProposal(const brevane::PersonResolver::MergeProposal &proposal) {
    auto remaining = m_mergeProposals;
    std::erase_if(remaining, [&](const auto &p) { return p.id == proposal.id; });
    setMergeProposals(std::move(remaining));
    ++m_personWrites;
    const auto archive = brevane::MessageCorpus::defaultArchiveURL(m_paths).string();
    m_mergeWorker.start(
        [archive, source = proposal.sourcePersonID, target = proposal.targetPersonID](std::stop_token) {
            brevane::MessageCorpus corpus(archive, brevane::CorpusStore::OpenMode::existing);
            corpus.mergePersons(source, target, "card-confirmed", true);
            return MergeResult{corpus.personAliasGroups(), corpus.preferredAliasMap()};
        },
        [this](const MergeResult &merged) {
            m_agentMemory->adoptPersons(merged.aliasGroups);
            // Decisions and ledger follow the kept person now, not at the next launch.
            remapToPreferredAliases(merged.preferredAliasMap);
            usageEvent("kiv_identity", "merge_accepted");
            refresh();
        },
        [this](const std::exception_ptr &) { refresh(); });
}

void KivAppState::dismissMergeProposal(const brevane::PersonResolver::MergeProposal &proposal) {
    m_dispositions.dismissedMergeProposalIDs.insert(proposal.id);
    dispositionsDidChange();
    saveDispositions();
    auto remaining = m_mergeProposals;
    std::erase_if(remaining, [&](const auto &p) { return p.id == proposal.id; });
    setMergeProposals(std::move(remaining));
    usageEvent("kiv_identity", "merge_dismissed");
}

void KivAppState::setWhatsAppEnabled(bool enabled) { switchSource(enabled, true); }

void KivAppState::switchSource(bool enabled, bool waitForCorpus) {
    if (m_flags.isDemoMode) return;
    // What the corpus holds while the click is not written: as before the first refused click.
    const bool written = m_keptSourceSwitch ? m_keptSourceSwitch->written
                         : m_switchInFlight ? m_switchInFlight->written
                                            : m_whatsappStatus == WhatsAppIntegrationStatus::on;
    m_switchInFlight = KeptSourceSwitch{enabled, written};
    if (enabled) {
        setWhatsAppStatus(WhatsAppIntegrationStatus::on);
    } else {
        setWhatsAppStatus(WhatsAppIntegrationStatus::off);
        m_whatsappOnlyHandles.clear();
    }
    // A corpus read of the status still under way would overwrite the new status.
    m_whatsappWorker.stop();
    // The run under way may be reading WhatsApp: stopped, it keeps nothing it has not committed
    // yet, and its hold on the corpus ends, so the switch's write does not wait behind it.
    if (m_analysisTask.isRunning()) m_analysisOwed = true;
    m_analysisTask.stop();
    ++m_personWrites;
    const auto archive = brevane::MessageCorpus::defaultArchiveURL(m_paths).string();
    const std::uint64_t ticket = ++m_sourceSwitchGate->latest;
    // A superseded worker is only asked to stop; its write must not land after this one's.
    m_sourceSwitchWorker.start(
        [archive, enabled, waitForCorpus, gate = m_sourceSwitchGate, ticket](std::stop_token stop) {
            std::lock_guard lock(gate->mutex);
            if (gate->latest != ticket) return; // a later click decides
            brevane::MessageCorpus corpus(archive, brevane::CorpusStore::OpenMode::existing);
            // A click waits its turn behind any writer for as long as it is the last one and no
            // quit asks it to stop, instead of giving up after the busy time-out and leaving the
            // corpus as it was. Save again waits no longer than the busy time-out: the window
            // waits with it.
            if (waitForCorpus)
                corpus.store().db().waitForLocksWhile(
                    [&] { return gate->latest == ticket && !stop.stop_requested(); });
            corpus.setSource(brevane::SourceID::whatsapp, enabled);
        },
        [this, enabled] {
            m_analysisOwed = false;
            m_switchInFlight.reset();
            m_keptSourceSwitch.reset();
            m_whatsappStatusRead = true;
            unsavedSaved(Store::sourceSwitch);
            usageEvent("kiv_whatsapp", enabled ? "connected" : "disconnected");
            refresh();
        },
        [this, enabled, written](const std::exception_ptr &) {
            // Shown as clicked, kept, said, and written by Save again.
            m_switchInFlight.reset();
            m_keptSourceSwitch = KeptSourceSwitch{enabled, written};
            keepUnsaved(Store::sourceSwitch);
            if (std::exchange(m_analysisOwed, false)) refresh();
        });
}

void KivAppState::saveKeptSourceSwitch() {
    // A click still being written is written again here, waiting no longer than the busy
    // time-out: one that waits behind another program's hold would hold off the quit.
    const auto pending = m_switchInFlight ? m_switchInFlight : m_keptSourceSwitch;
    if (!pending) return;
    switchSource(pending->kept, false);
    // Save again and the quit go on with the write's outcome: what is still kept decides whether
    // the quit asks and what a session's end keeps.
    m_sourceSwitchWorker.wait();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}
