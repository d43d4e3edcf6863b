// Changes a store's folder refused: kept in memory, said once in the save alert in the user's
// words, and written by the store's next save or by Save again.
#include "LumoraKivApp/state/KivAppState.hpp"

namespace {

constexpr const char *kMemoryRefused =
    "Ostrel couldn't save to agent memory. Check that its memory folder is "
    "writable. The note is kept until you save it again.";
constexpr const char *kTasksRefused = "Ostrel couldn't save your standing tasks. Check that its folder is "
                                      "writable. The change is kept until you save it again.";
constexpr const char *kConversationRefused =
    "Ostrel couldn't save your Ask conversation. Check that its folder is writable. "
    "The conversation is kept until you save it again.";
constexpr const char *kSwitchRefused =
    "Ostrel couldn't save your WhatsApp setting. Check that its folder is writable. "
    "The change is kept until you save it again.";
constexpr const char *kSettingsRefused =
    "Ostrel couldn't save your settings. Check that its settings folder is "
    "writable. The change is kept until you save it again.";

} // namespace

bool KivAppState::holdsUnsaved(Store store) const {
    if (store == Store::decisions) return m_decisionsSaveError.has_value();
    return m_unsavedStores.contains(store);
}

void KivAppState::keepUnsaved(Store store) {
    switch (store) {
    case Store::memory:
        keepUnsaved(store, kMemoryRefused);
        break;
    case Store::standingTasks:
        keepUnsaved(store, kTasksRefused);
        break;
    case Store::settings:
        keepUnsaved(store, kSettingsRefused);
        break;
    case Store::sourceSwitch:
        keepUnsaved(store, kSwitchRefused);
        break;
    case Store::conversation:
        keepUnsaved(store, kConversationRefused);
        break;
    case Store::documents: // says why with the error (keepUnsavedDocument)
    case Store::decisions: // has its own failure screen
        break;
    }
}

void KivAppState::keepUnsaved(Store store, std::string sentence) {
    m_unsavedStores.insert_or_assign(store, sentence);
    setAlert(std::move(sentence), true);
    emit unsavedChanged();
}

void KivAppState::unsavedSaved(Store store) {
    if (m_unsavedStores.erase(store) == 0) return;
    emit unsavedChanged();
    // An alert about saving now speaks of what is still unsaved, or goes.
    if (!m_documentErrorIsSave) return;
    if (m_unsavedStores.empty())
        setAlert(std::nullopt, false);
    else
        setAlert(m_unsavedStores.begin()->second, true);
}

void KivAppState::saveUnsavedChanges() {
    if (holdsUnsaved(Store::documents)) saveKeptDocuments();
    if (holdsUnsaved(Store::memory)) m_agentMemory->saveUnsaved(); // its write callback reports
    if (holdsUnsaved(Store::standingTasks)) saveScheduledTasks();
    if (holdsUnsaved(Store::decisions)) saveDispositions();
    if (holdsUnsaved(Store::sourceSwitch) || m_switchInFlight) saveKeptSourceSwitch();
    // The engine writes its own files; each write reports back (conversationFileWritten).
    if (holdsUnsaved(Store::conversation)) emit savingKeptConversation();
    // The store itself is asked too: the state hears of a settings write only on its next turn.
    if (m_services.telemetry &&
        (holdsUnsaved(Store::settings) || m_services.telemetry->defaults().hasUnsaved())) {
        m_services.telemetry->defaults().saveUnsaved();
        settingsWritten();
    }
}

void KivAppState::conversationFileWritten(const std::string &name, std::string text, bool refused) {
    if (refused) {
        m_keptConversation.insert_or_assign(name, std::move(text));
        keepUnsaved(Store::conversation);
    } else if (m_keptConversation.erase(name) > 0 && m_keptConversation.empty()) {
        unsavedSaved(Store::conversation);
    }
}

QString KivAppState::documentErrorTitle() const {
    return m_documentErrorIsSave ? QStringLiteral("Couldn't save that")
                                 : QStringLiteral("Couldn't draft that");
}
