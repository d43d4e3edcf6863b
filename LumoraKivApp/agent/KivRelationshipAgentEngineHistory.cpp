// The active conversation, its history and the engine's files in the support folder.
#include "LumoraKivApp/agent/KivRelationshipAgentEngineInternal.hpp"

#include "Brevane/agent/AgentWire.hpp"
#include "Brevane/foundation/Files.hpp"
#include "Brevane/foundation/Hash.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

using Engine = KivRelationshipAgentEngine;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Throws for a value that is not an object and, through at(), for a missing key. The loaders rely
// on this: they catch std::exception and treat the file or entry as unreadable. The reference
// points into the object passed in.
const json &field(const json &object, const char *key) {
    if (!object.is_object()) throw std::invalid_argument("not an object");
    return object.at(key);
}

double date(const json &object) {
    const auto &value = field(object, "date");
    // Whole numbers pass as well as fractions; a date kept as text is refused and not parsed.
    if (!value.is_number()) throw std::invalid_argument("date is not a number");
    return value.get<double>();
}

// The keys must match what storedAction() reads. An empty outcome and a false savePending are left
// out, and reading takes their absence as just that.
json actionJSON(const Engine::AgentAction &action) {
    json out{{"id", action.id},
             {"kind", lumora::rawValue(action.kind)},
             {"title", action.title},
             {"input", action.input},
             {"applied", action.applied}};
    if (!action.outcome.empty()) out["outcome"] = action.outcome;
    if (action.savePending) out["savePending"] = true;
    return out;
}

// A prepared action the user confirms; nullopt for anything else or a malformed entry, which is
// dropped rather than costing the conversation.
std::optional<Engine::AgentAction> storedAction(const json &object) {
    if (!object.is_object()) return std::nullopt;
    // Gives a pointer into the object, or null when the key is absent or not a string, so one
    // wrong type drops this action without throwing.
    const auto text = [&object](const char *key) -> const std::string * {
        const auto it = object.find(key);
        return it != object.end() && it->is_string() ? it->get_ptr<const std::string *>() : nullptr;
    };
    const auto applied = object.find("applied");
    const std::string *id = text("id");
    const std::string *kind = text("kind");
    const std::string *title = text("title");
    const std::string *input = text("input");
    // These five are required. The outcome and savePending below are optional, so an entry without
    // them still loads.
    if (!id || !kind || !title || !input || applied == object.end() || !applied->is_boolean())
        return std::nullopt;
    const auto parsed = lumora::agentActionKindFromRaw(*kind);
    if (!parsed) return std::nullopt;
    Engine::AgentAction action;
    action.id = *id;
    action.kind = *parsed;
    action.title = *title;
    action.input = *input;
    action.applied = applied->get<bool>();
    if (const std::string *outcome = text("outcome")) action.outcome = *outcome;
    const auto pending = object.find("savePending");
    action.savePending = pending != object.end() && pending->is_boolean() && pending->get<bool>();
    // Checked last because it asks the filled-in action; kinds that need no confirmation are not
    // brought back.
    if (!action.isConfirmed()) return std::nullopt;
    return action;
}

} // namespace

// The outside-text mark is written even when false, because storedTurn() reads a missing mark as
// true. Actions are written only when there are some.
json Engine::toJSON(const StoredTurn &turn) {
    json out{{"query", turn.query},
             {"title", turn.title},
             {"summary", turn.summary},
             {"date", turn.date.seconds},
             {"outsideText", turn.outsideText}};
    if (!turn.actions.empty()) {
        json actions = json::array();
        for (const auto &action : turn.actions)
            actions.push_back(actionJSON(action));
        out["actions"] = std::move(actions);
    }
    return out;
}

json Engine::toJSON(const StoredConversation &conversation) {
    json turns = json::array();
    for (const auto &turn : conversation.turns)
        turns.push_back(toJSON(turn));
    return json{{"id", conversation.id}, {"date", conversation.date.seconds}, {"turns", std::move(turns)}};
}

// Strict about query, title, summary and date, where a fault throws and so costs the caller the
// whole conversation, but lenient about the mark and the actions.
Engine::StoredTurn Engine::storedTurn(const json &object) {
    StoredTurn turn{field(object, "query").get<std::string>(), field(object, "title").get<std::string>(),
                    field(object, "summary").get<std::string>(), brevane::Date{date(object)}};
    // A turn written before the mark existed may have read anything.
    const auto mark = object.find("outsideText");
    // Just a stored false clears the mark: a missing key or a value such as the text “false”
    // leaves it true.
    turn.outsideText = mark == object.end() || !mark->is_boolean() || mark->get<bool>();
    if (const auto actions = object.find("actions"); actions != object.end() && actions->is_array())
        for (const auto &entry : *actions)
            if (auto action = storedAction(entry)) turn.actions.push_back(std::move(*action));
    return turn;
}

Engine::StoredConversation Engine::storedConversation(const json &object) {
    auto id = field(object, "id").get<std::string>();
    if (!brevane::isUUID(id)) throw std::invalid_argument("id is not a UUID");
    // Ids are compared with ==, so one spelling is needed for the same conversation to match
    // itself. The unsigned char parameter keeps toupper away from negative values, for which it is
    // undefined.
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const auto &turns = field(object, "turns");
    if (!turns.is_array()) throw std::invalid_argument("turns is not an array");
    StoredConversation conversation{std::move(id), brevane::Date{date(object)}, {}};
    // One turn that cannot be read throws out of the whole conversation; no shortened version is
    // returned.
    for (const auto &turn : turns)
        conversation.turns.push_back(storedTurn(turn));
    return conversation;
}

// The state pointer is tested first, so whoever gets true may use m_state. Demo and private
// sessions write nothing through persist().
bool Engine::canWrite() const { return m_state && !m_state->isDemoMode() && !m_private; }

// The one way the engine's JSON files are replaced here. A failed write is noted and not thrown,
// so callers carry on with what they hold in memory.
void Engine::persist(const json &value, const std::string &name) {
    if (!canWrite()) return;
    const fs::path target = m_state->paths().supportFolder / name;
    std::string text = value.dump();
    bool refused = false;
    try {
        // One bad byte must not cost the history: the old file is kept beside the new one, and
        // until it is, no write replaces it.
        if (m_unreadableFiles.contains(name)) {
            // The order matters: if moving the old file throws, its name stays in the set and the
            // write below is skipped, so the next call tries the move again.
            brevane::files::moveAside(target);
            m_unreadableFiles.erase(name);
        }
        brevane::files::writeAtomic(target, text);
        // Limits the file to reading and writing by its owner. An error here is ignored because
        // the content is already on disk.
        std::error_code ignored;
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                        ignored);
    } catch (const std::exception &error) {
        note("persist_error", name + ": " + error.what());
        refused = true;
    }
    // The user's conversation is kept and said like any refused change; the brief is remade.
    if (name == kActiveFile || name == kTranscriptFile || name == kHistoryFile)
        m_state->conversationFileWritten(name, std::move(text), refused);
}

// Rewrites the whole history from memory, so m_conversationArchive must be complete and in its
// final order before the call.
void Engine::persistHistory() {
    json history = json::array();
    for (const auto &entry : m_conversationArchive)
        history.push_back(toJSON(entry));
    persist(history, kHistoryFile);
}

void Engine::saveKeptConversation() {
    if (!canWrite()) return;
    persistHistory();
    persistActive();
}

// Reads the recovered texts into a list first and merges afterwards, so an unreadable one is noted
// and the rest still count. The result is sorted, cut to the limit, and then written and shown.
void Engine::adoptRecoveredConversation() {
    if (!canWrite()) return;
    // What an earlier session could not write: each conversation goes back into the history, or
    // the active one, by id; of two versions of one, the longer is the later (turns are only added).
    std::vector<StoredConversation> recovered;
    for (const auto &[name, text] : m_state->takeRecoveredConversation()) {
        // Parsing without exceptions gives a discarded value for broken text. For the active file
        // storedConversation() then throws and the fault is noted; for the history it is no array
        // and is passed over. The transcript is not taken up, as persistActive() puts the same
        // turns in the active file.
        const auto parsed = json::parse(text, nullptr, false);
        try {
            if (name == kActiveFile) {
                recovered.push_back(storedConversation(parsed));
            } else if (name == kHistoryFile && parsed.is_array()) {
                // Entries are added one by one, so those before a faulty one are kept and those
                // after it are lost.
                for (const auto &entry : parsed)
                    recovered.push_back(storedConversation(entry));
            }
        } catch (const std::exception &error) {
            note("persist_error", name + ": a recovered conversation could not be read: " + error.what());
        }
    }
    bool activeChanged = false;
    for (auto &conversation : recovered) {
        // The open conversation never goes into the archive from here. Five recovered turns
        // replace four open ones; with equal counts the open one stays.
        if (conversation.id == m_activeConversationID) {
            if (conversation.turns.size() > m_storedTurns.size()) {
                loadTurns(std::move(conversation.turns));
                activeChanged = true;
            }
            continue;
        }
        // Searches the archive as it grows, so two recovered versions of one conversation also end
        // as a single entry.
        const auto same = std::find_if(m_conversationArchive.begin(), m_conversationArchive.end(),
                                       [&](const StoredConversation &c) { return c.id == conversation.id; });
        if (same == m_conversationArchive.end())
            m_conversationArchive.push_back(std::move(conversation));
        else if (conversation.turns.size() > same->turns.size())
            *same = std::move(conversation);
    }
    // Sorted newest first before the cut below, so that resize drops the oldest conversations.
    std::stable_sort(
        m_conversationArchive.begin(), m_conversationArchive.end(),
        [](const StoredConversation &a, const StoredConversation &b) { return a.date > b.date; });
    if (m_conversationArchive.size() > kHistoryLimit) m_conversationArchive.resize(kHistoryLimit);
    persistHistory();
    refreshArchiveIndex();
    if (activeChanged) {
        persistActive();
        emit progressChanged();
    }
}

// Writes the turns twice: as a bare array in the transcript, and with id and date in the active
// file. restore() prefers the active file and falls back to the transcript.
void Engine::persistActive() {
    json turns = json::array();
    for (const auto &turn : m_storedTurns)
        turns.push_back(toJSON(turn));
    persist(turns, kTranscriptFile);
    persist(toJSON(StoredConversation{m_activeConversationID, m_activeConversationDate, m_storedTurns}),
            kActiveFile);
}

// Measured as the answer travels on the wire, not by its length in memory. Room for the note is
// set aside first: were the limit 100 and the note 10, the text would get 90.
std::string Engine::keptAnswer(std::string answer) {
    if (brevane::Agent::textWireBytes(answer) <= kKeptAnswerBytes) return answer;
    return brevane::Agent::prefixFittingWire(answer, kKeptAnswerBytes -
                                                         brevane::Agent::textWireBytes(kCutAnswerNote)) +
           kCutAnswerNote;
}

// Rebuilds the stored turns, the model's messages and the visible rows together, so the three stay
// in step: three turns give three rows and six messages. It does not write, signal or set the
// conversation's id and date; the caller does.
void Engine::loadTurns(std::vector<StoredTurn> turns) {
    m_storedTurns = std::move(turns);
    std::vector<KivAppState::AgentResult> rows;
    m_conversation.clear();
    for (auto &turn : m_storedTurns) {
        // A conversation stored before answers were kept within bounds goes on like any other.
        turn.summary = keptAnswer(std::move(turn.summary));
        KivAppState::AgentResult result;
        // Row ids are made anew on each load and are not stored, so nothing may keep one across
        // loads.
        result.id = brevane::makeUUID();
        result.query = turn.query;
        result.title = turn.title;
        result.summary = turn.summary;
        result.isIntelligent = true;
        // What the user confirms stays with its answer, applied or not.
        result.actions = turn.actions;
        rows.push_back(std::move(result));
        m_conversation.push_back(brevane::Agent::ChatMessage::user(turn.query));
        m_conversation.push_back(brevane::Agent::ChatMessage::assistant(turn.summary));
    }
    m_results.replace(std::move(rows));
}

// Must follow a change to the archive, since the visible list is a separate copy. The first
// question serves as title, or “Conversation” when there are no turns.
void Engine::refreshArchiveIndex() {
    m_archivedConversations.clear();
    for (const auto &entry : m_conversationArchive)
        m_archivedConversations.push_back({entry.id,
                                           entry.turns.empty() ? "Conversation" : entry.turns.front().query,
                                           entry.date, static_cast<std::int64_t>(entry.turns.size())});
    emit archiveChanged();
}

// Removes an earlier copy by id and puts the current one in front, so a conversation opened and
// saved again appears once. With no turns it returns without writing.
void Engine::saveActiveConversationToHistory() {
    if (m_storedTurns.empty()) return;
    std::erase_if(m_conversationArchive,
                  [&](const StoredConversation &c) { return c.id == m_activeConversationID; });
    m_conversationArchive.insert(
        m_conversationArchive.begin(),
        StoredConversation{m_activeConversationID, m_activeConversationDate, m_storedTurns});
    if (m_conversationArchive.size() > kHistoryLimit) m_conversationArchive.resize(kHistoryLimit);
    persistHistory();
    refreshArchiveIndex();
}

// Every turn is encoded before the first line is appended, so an encoding fault leaves the log
// untouched; a fault while appending keeps the lines already written. It uses m_state unchecked:
// newChat() calls it only after canWrite().
void Engine::archive(const std::vector<StoredTurn> &turns) {
    std::vector<std::string> lines;
    try {
        for (const auto &turn : turns)
            lines.push_back(toJSON(turn).dump());
    } catch (const std::exception &) {
        return; // one turn that cannot be encoded drops the whole append
    }
    const fs::path target = m_state->paths().supportFolder / kTurnLogFile;
    try {
        for (const auto &line : lines)
            brevane::files::appendLine(target, line);
    } catch (const std::exception &error) {
        note("persist_error", std::string("archive: ") + error.what());
    }
}

// Stops the current run first, then saves the old turns while the old id and date are still set;
// clearing or renaming earlier would lose them.
void Engine::newChat() {
    stop();
    m_errorText.reset();
    // In a demo or private session the old turns are dropped without being saved.
    if (!m_storedTurns.empty() && canWrite()) {
        saveActiveConversationToHistory();
        archive(m_storedTurns);
    }
    m_activeConversationID = brevane::makeUUID();
    m_activeConversationDate = m_clock();
    m_storedTurns.clear();
    m_conversation.clear();
    // Writes the empty conversation, so the next start opens the new chat and not the one just
    // left.
    persistActive();
    std::vector<KivAppState::AgentResult> rows;
    if (m_state && m_state->isDemoMode()) rows.push_back(demoResult(*m_state, kDemoQuestion));
    m_results.replace(std::move(rows));
    emit progressChanged();
}

// Swaps the open conversation with one from the history. An unknown id returns before stop(), so
// it does not interrupt a run.
void Engine::openArchivedConversation(const std::string &id) {
    if (!canWrite()) return;
    const auto find = [&] {
        return std::find_if(m_conversationArchive.begin(), m_conversationArchive.end(),
                            [&](const StoredConversation &c) { return c.id == id; });
    };
    auto chosen = find();
    if (chosen == m_conversationArchive.end()) return;
    stop();
    m_errorText.reset();
    // Taken out first, so saving the active one cannot push the chosen one past the cap.
    StoredConversation opened = std::move(*chosen);
    m_conversationArchive.erase(chosen);
    saveActiveConversationToHistory();
    m_activeConversationID = opened.id;
    m_activeConversationDate = opened.date;
    loadTurns(std::move(opened.turns));
    // Needed although the save above may have written already: with no active turns that save does
    // nothing, and the opened conversation would stay in the history file.
    persistHistory();
    refreshArchiveIndex();
    persistActive();
    emit progressChanged();
}

// No value means absent, refused or broken. The last two are also remembered in m_unreadableFiles,
// which makes persist() move the old file aside before replacing it; an absent file needs no such
// care.
std::optional<json> Engine::readEngineFile(const std::string &name) {
    const auto stored = brevane::files::readStored(m_state->paths().supportFolder / name);
    using Kind = brevane::files::StoredBytes::Kind;
    // A file too large or not a file is someone's history all the same: set aside, never replaced.
    if (stored.kind == Kind::refused) m_unreadableFiles.insert(name);
    if (stored.kind != Kind::read) return std::nullopt;
    auto parsed = json::parse(stored.bytes, nullptr, false);
    if (parsed.is_discarded()) {
        m_unreadableFiles.insert(name);
        return std::nullopt;
    }
    return parsed;
}

// Tries the active file, then the transcript if that failed, and reads the history on its own, so
// a fault in one does not cost the other.
void Engine::restore() {
    bool activeRead = false;
    if (auto active = readEngineFile(kActiveFile)) {
        try {
            // The conversation is read whole before any member changes, so a faulty file leaves
            // the id, date and turns as they were.
            auto conversation = storedConversation(*active);
            m_activeConversationID = conversation.id;
            m_activeConversationDate = conversation.date;
            loadTurns(std::move(conversation.turns));
            activeRead = true;
        } catch (const std::exception &) {
            // Valid JSON of the wrong shape is marked here, since readEngineFile() notices only
            // text that does not parse.
            m_unreadableFiles.insert(kActiveFile);
        }
    }
    if (!activeRead) {
        if (auto transcript = readEngineFile(kTranscriptFile)) {
            try {
                if (!transcript->is_array()) throw std::invalid_argument("not an array");
                std::vector<StoredTurn> turns;
                for (const auto &turn : *transcript)
                    turns.push_back(storedTurn(turn));
                // The transcript holds no id or date: the current id is kept and the date comes
                // from the first turn, or from the clock when there is none.
                m_activeConversationDate = turns.empty() ? m_clock() : turns.front().date;
                loadTurns(std::move(turns));
                // Writes the active file at once, so the next start finds this conversation under
                // the same id.
                persist(toJSON(StoredConversation{m_activeConversationID, m_activeConversationDate,
                                                  m_storedTurns}),
                        kActiveFile);
            } catch (const std::exception &) {
                m_unreadableFiles.insert(kTranscriptFile);
            }
        }
    }
    if (auto history = readEngineFile(kHistoryFile)) {
        try {
            if (!history->is_array()) throw std::invalid_argument("not an array");
            // Collected apart from the archive: one faulty conversation rejects the whole list,
            // leaves the archive unchanged and marks the file to be set aside.
            std::vector<StoredConversation> entries;
            for (const auto &entry : *history)
                entries.push_back(storedConversation(entry));
            if (entries.size() > kHistoryLimit) entries.resize(kHistoryLimit);
            m_conversationArchive = std::move(entries);
            refreshArchiveIndex();
        } catch (const std::exception &) {
            m_unreadableFiles.insert(kHistoryFile);
        }
    }
}
