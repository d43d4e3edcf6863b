// Every kept change in one value, for the quit's question and a session's end: what the saves
// still leave goes to a recovery file the next launch offers back.
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Json.hpp"
#include "Brevane/intelligence/KivAgentMemory.hpp"
#include "Brevane/intelligence/KivScheduledAgentTask.hpp"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <variant>

namespace {

namespace json = brevane::json;
namespace KivKeptItems = lumora::KivKeptItems;

std::string compact(const json::Json &value) {
    return value.dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

// Applies a kept store onto the current one, in the store's JSON form; throws when either is not
// the store's.
std::string applied(const std::string &current, const lumora::KivKeptStore &store, bool members) {
    const auto kept = json::parseBounded(store.kept);
    const auto written = store.written ? json::parseBounded(*store.written) : json::Json();
    const auto now = json::parseBounded(current);
    return compact(members ? KivKeptItems::applyMembers(now, written, kept)
                           : KivKeptItems::apply(now, written, kept));
}

// A note's file as it is now; empty when it has none or its key would lead out of the folder.
std::string noteOnDisk(const brevane::PlatformPaths &paths, const std::string &key) {
    const auto folder = brevane::KivAgentMemory::defaultDirectory(paths).lexically_normal();
    const auto file = (folder / (key + ".md")).lexically_normal();
    const auto inside = file.lexically_relative(folder);
    if (inside.empty() || *inside.begin() == "..") return {};
    return brevane::files::readFile(file).value_or("");
}

std::vector<std::string> pathsOf(const std::vector<std::filesystem::path> &files) {
    std::vector<std::string> out;
    out.reserve(files.size());
    for (const auto &file : files)
        out.push_back(file.string());
    return out;
}

} // namespace

lumora::KivKeptChanges KivAppState::keptChanges() const {
    lumora::KivKeptChanges changes;
    if (holdsUnsaved(Store::decisions))
        changes.decisions = lumora::KivKeptStore{
            lumora::KivDispositionStore::encode(m_dispositions),
            std::holds_alternative<std::string>(m_dispositionsWritten)
                ? std::get<std::string>(m_dispositionsWritten)
                : lumora::KivDispositionStore::encode(std::get<State>(m_dispositionsWritten))};
    if (holdsUnsaved(Store::standingTasks))
        changes.standingTasks =
            lumora::KivKeptStore{brevane::KivScheduledAgentTasks::encode(m_scheduledAgentTasks),
                                 brevane::KivScheduledAgentTasks::encode(m_tasksWritten)};
    changes.documents = m_unsavedDocuments;
    if (holdsUnsaved(Store::memory)) changes.memoryNotes = m_agentMemory->unsavedNotes();
    // The refusing folder still holds each note as last written: a restore adds and removes only
    // the lines that differ.
    for (const auto &[key, note] : changes.memoryNotes)
        changes.memoryNotesWritten.emplace(key, noteOnDisk(m_paths, key));
    // Asked of the store itself: the state hears of a settings write only on its next turn.
    if (m_services.telemetry)
        if (const auto kept = m_services.telemetry->defaults().kept())
            changes.settings = lumora::KivKeptStore{compact(kept->values), compact(kept->written)};
    changes.conversation = m_keptConversation;
    if (m_keptSourceSwitch)
        changes.whatsApp =
            lumora::KivKeptStore{compact(m_keptSourceSwitch->kept), compact(m_keptSourceSwitch->written)};
    return changes;
}

std::optional<std::filesystem::path> KivAppState::keepForNextLaunch() {
    if (m_flags.isDemoMode) return std::nullopt;
    saveUnsavedChanges();
    if (!hasUnsavedChanges()) return std::nullopt;
    const auto changes = keptChanges();
    if (changes.empty()) return std::nullopt;
    auto file = lumora::KivKeptChanges::writeRecovery(changes, m_paths);
    // Restored files not yet saved are in the new one, which the next launch applies after them.
    if (file) {
        for (const auto &restored : std::exchange(m_restoredFiles, {})) {
            std::error_code removed;
            std::filesystem::remove(restored, removed);
        }
    }
    return file;
}

QString KivAppState::recoveryOffer() const {
    if (m_recoveries.empty()) return {};
    lumora::KivKeptChanges all;
    std::vector<std::filesystem::path> files;
    for (const auto &recovery : m_recoveries) {
        all.add(recovery.changes);
        files.push_back(recovery.path);
    }
    return QString::fromStdString("When Ostrel last closed, it couldn\u2019t save " +
                                  lumora::joinedInWords(all.describe()) + ". It kept them in " +
                                  lumora::joinedInWords(pathsOf(files)) + ". Restore them now?");
}

void KivAppState::restoreRecovered() {
    if (m_recoveries.empty()) return;
    const auto recoveries = std::exchange(m_recoveries, {});
    emit recoveryChanged();
    // Newest first, each onto what the stores hold now: an item changed again later (by a later
    // file or a later save) keeps that change, and what was made since stays.
    lumora::KivKeptChanges all;
    std::map<std::string, std::string> notes; // the notes as restored so far
    // A kept switch goes onto what the corpus holds: a read of it still under way is waited for.
    const bool restoresSwitch = std::any_of(recoveries.begin(), recoveries.end(),
                                            [](const auto &r) { return r.changes.whatsApp.has_value(); });
    if (restoresSwitch && m_whatsappWorker.isRunning()) {
        m_whatsappWorker.wait();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    // Unread (the read failed), the corpus may hold either: the restored switch is written anyway.
    const bool switchKnown = m_whatsappStatusRead || m_keptSourceSwitch.has_value();
    const bool switchedOn = m_whatsappStatus == WhatsAppIntegrationStatus::on;
    bool whatsApp = switchedOn; // the switch as restored so far
    std::vector<std::filesystem::path> unread;
    for (auto newest = recoveries.rbegin(); newest != recoveries.rend(); ++newest) {
        const auto &recovery = *newest;
        const auto &changes = recovery.changes;
        // Read whole before any of it goes in: a file this build cannot read stays for one that can.
        std::optional<State> decisions;
        std::optional<std::vector<brevane::KivScheduledAgentTask>> tasks;
        std::optional<std::pair<json::Json, json::Json>> settings; // kept, written
        std::optional<bool> switched;
        try {
            if (changes.decisions)
                decisions = lumora::KivDispositionStore::decode(
                    applied(lumora::KivDispositionStore::encode(m_dispositions), *changes.decisions, true));
            if (changes.standingTasks)
                tasks = brevane::KivScheduledAgentTasks::decode(
                    applied(brevane::KivScheduledAgentTasks::encode(m_scheduledAgentTasks),
                            *changes.standingTasks, false));
            if (changes.settings) {
                if (!m_services.telemetry) throw std::runtime_error("no settings store");
                settings.emplace(json::parseBounded(changes.settings->kept),
                                 changes.settings->written ? json::parseBounded(*changes.settings->written)
                                                           : json::Json());
            }
            if (changes.whatsApp) {
                const auto kept = json::parseBounded(changes.whatsApp->kept);
                const auto written =
                    changes.whatsApp->written ? json::parseBounded(*changes.whatsApp->written) : json::Json();
                switched = KivKeptItems::apply(json::Json(whatsApp), written, kept).get<bool>();
            }
        } catch (const std::exception &) {
            unread.push_back(recovery.path);
            continue;
        }
        if (switched) whatsApp = *switched;
        if (decisions) m_dispositions = std::move(*decisions);
        if (tasks) m_scheduledAgentTasks = std::move(*tasks);
        if (settings)
            m_services.telemetry->defaults().change([&](json::Json &values) {
                values = KivKeptItems::apply(values, settings->second, settings->first);
            });
        for (const auto &[key, note] : changes.memoryNotes) {
            const auto now = notes.contains(key) ? notes.at(key) : noteOnDisk(m_paths, key);
            const auto written = changes.memoryNotesWritten.find(key);
            notes.insert_or_assign(key, KivKeptItems::applyLines(now,
                                                                 written == changes.memoryNotesWritten.end()
                                                                     ? std::nullopt
                                                                     : std::optional(written->second),
                                                                 note));
        }
    }
    // The documents, a later version of one after an earlier.
    for (const auto &recovery : recoveries)
        if (std::find(unread.begin(), unread.end(), recovery.path) == unread.end()) all.add(recovery.changes);
    if (all.decisions) {
        dispositionsDidChange();
        saveDispositions();
    }
    if (all.standingTasks) {
        setScheduledAgentTasks(m_scheduledAgentTasks);
        saveScheduledTasks();
    }
    if (all.settings) settingsWritten();
    // Written as a click would be, waiting for its outcome; a refusal keeps it like the click's.
    if ((whatsApp != switchedOn || (restoresSwitch && !switchKnown)) &&
        m_whatsappStatus != WhatsAppIntegrationStatus::notInstalled) {
        m_keptSourceSwitch = KeptSourceSwitch{whatsApp, switchKnown ? switchedOn : !whatsApp};
        saveKeptSourceSwitch();
    }
    if (!notes.empty()) m_agentMemory->restoreNotes(notes);
    // The engine merges the recovered conversations into its own; its writes report back.
    if (!all.conversation.empty()) {
        m_recoveredConversation = all.conversation;
        emit conversationRecovered();
    }
    if (!all.documents.empty()) {
        for (auto document : all.documents)
            keepDraft(std::move(document));
        saveKeptDocuments();
    }
    for (const auto &recovery : recoveries)
        if (std::find(unread.begin(), unread.end(), recovery.path) == unread.end())
            m_restoredFiles.push_back(recovery.path);
    forgetRestoredFiles();
    if (!m_restoredFiles.empty())
        setAlert(
            "Ostrel couldn\u2019t save what it restored. It\u2019s kept until you save it again, and in " +
                lumora::joinedInWords(pathsOf(m_restoredFiles)) + " until then.",
            true);
    else if (!unread.empty())
        setAlert("Ostrel couldn\u2019t read everything in " + lumora::joinedInWords(pathsOf(unread)) +
                     ". The file is left there.",
                 false);
}

void KivAppState::forgetRestoredFiles() {
    if (m_restoredFiles.empty() || hasUnsavedChanges()) return;
    for (const auto &file : std::exchange(m_restoredFiles, {})) {
        std::error_code removed;
        std::filesystem::remove(file, removed);
    }
}

void KivAppState::discardRecovered() {
    if (m_recoveries.empty()) return;
    for (const auto &recovery : std::exchange(m_recoveries, {})) {
        std::error_code removed;
        std::filesystem::remove(recovery.path, removed);
    }
    emit recoveryChanged();
}
