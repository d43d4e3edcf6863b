// The two user decisions that reach into the corpus: accepting or dismissing a person merge, and
// switching the WhatsApp source. The corpus is SQLite: its work runs on a worker with a
// connection of its own, and the main thread publishes when it is done.
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/corpus/MessageCorpus.hpp"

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

void KivAppState::setWhatsAppEnabled(bool enabled) {
    if (m_flags.isDemoMode) return;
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
    const auto archive = brevane::MessageCorpus::defaultArchiveURL(m_paths).string();
    const std::uint64_t ticket = ++m_sourceSwitchGate->latest;
    // A superseded worker is only asked to stop; its write must not land after this one's.
    m_sourceSwitchWorker.start(
        [archive, enabled, gate = m_sourceSwitchGate, ticket](std::stop_token stop) {
            std::lock_guard lock(gate->mutex);
            const auto last = [&] { return gate->latest == ticket && !stop.stop_requested(); };
            if (!last()) return; // a later click decides
            brevane::MessageCorpus corpus(archive, brevane::CorpusStore::OpenMode::existing);
            // Waits its turn behind any writer for as long as this click is the last one, instead of
            // giving up after the busy time-out and leaving the corpus as it was.
            corpus.store().db().waitForLocksWhile(last);
            corpus.setSource(brevane::SourceID::whatsapp, enabled);
        },
        [this, enabled] {
            m_analysisOwed = false;
            usageEvent("kiv_whatsapp", enabled ? "connected" : "disconnected");
            refresh();
        },
        [this](const std::exception_ptr &) {
            refreshWhatsAppStatus();
            if (std::exchange(m_analysisOwed, false)) refresh();
        });
}
