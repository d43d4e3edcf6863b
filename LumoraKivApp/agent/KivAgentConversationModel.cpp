/*
 * Presents the agent engine's finished answers as list rows, and its running answer, suggestions
 * and history as properties for the view. setAppState finds the engine through bindEngine, and
 * from then on engine signals drive refreshLive for the streamed text, syncResults for added or
 * replaced answers and refreshRows for answers changed in place. Each row holds a copy of its
 * result together with the rendered summary, so reading a row renders nothing. Clicks come back as
 * identifiers, are looked up in the rows, and either go to the engine or application state or open
 * a draft or reminder target.
 */
#include "LumoraKivApp/agent/KivAgentConversationModel.hpp"

#include "LumoraKivApp/support/KivBidi.hpp"

#include "Brevane/foundation/Text.hpp"

#include <QUuid>

#include <algorithm>

namespace {

QString qs(const std::string &text) { return QString::fromStdString(text); }

// True when the first `count` results carry exactly these ids in this order. Extra results at the
// end are allowed, which is how syncResults recognises a pure append; with a count of 0 it is true
// for any results.
bool sameIDs(const std::vector<KivAppState::AgentResult> &results, std::size_t count,
             const std::vector<std::string> &ids) {
    if (results.size() < count || ids.size() != count) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (results[i].id != ids[i]) return false;
    return true;
}

} // namespace

// The last three entries follow from two flags. Not applied: "problem" carries the outcome, if
// there is one. Applied but unsaved: "pending" is true and "problem" carries the outcome. Applied
// and saved: only "done" carries it. "done" and "problem" are therefore never filled together.
QVariantMap KivAgentConversationModel::actionMap(const AgentAction &action) {
    using Kind = AgentAction::Kind;
    QString symbol;
    QString heading;
    // There is no default branch, so a kind added without a case here would show an empty symbol
    // and heading.
    switch (action.kind) {
    case Kind::draft:
        symbol = QStringLiteral("sparkles");
        // The name is isolated because it may run in the other writing direction and would
        // otherwise reorder the words around it.
        heading = QStringLiteral("Draft with ") + qs(lumora::bidi::isolated(action.personName));
        break;
    case Kind::reminder:
        symbol = QStringLiteral("bell.badge");
        heading = QStringLiteral("Reminder for ") + qs(lumora::bidi::isolated(action.personName));
        break;
    case Kind::memory:
        symbol = QStringLiteral("brain.head.profile");
        heading = QStringLiteral("Remember about you");
        break;
    case Kind::standingTask:
        symbol = QStringLiteral("clock.arrow.circlepath");
        heading = QStringLiteral("Schedule a standing task");
        break;
    case Kind::cancelStandingTask:
        symbol = QStringLiteral("minus.circle");
        heading = QStringLiteral("Cancel a standing task");
        break;
    case Kind::morningBrief:
        symbol = QStringLiteral("iphone.gen3");
        heading = QStringLiteral("Change the texted morning brief");
        break;
    }
    const bool confirmed = action.isConfirmed();
    return {
        {QStringLiteral("id"), qs(action.id)},
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("heading"), heading},
        {QStringLiteral("title"), qs(action.title)},
        {QStringLiteral("button"), action.kind == Kind::draft      ? QStringLiteral("Review")
                                   : action.kind == Kind::reminder ? QStringLiteral("Set")
                                                                   : QStringLiteral("Confirm")},
        // What changes is shown whole; a draft's goal is a preview.
        {QStringLiteral("wholeTitle"), confirmed},
        // The change's own line once a click applied it and it was saved; the button is gone then.
        {QStringLiteral("done"), action.applied && !action.savePending ? qs(action.outcome) : QString()},
        // Applied but not saved yet: no button (a second click would apply it twice), no done.
        {QStringLiteral("pending"), action.applied && action.savePending},
        // Why the last click changed nothing, or that it is not saved yet; the button stays
        // for another try only in the first case.
        {QStringLiteral("problem"), !action.applied || action.savePending ? qs(action.outcome) : QString()}};
}

KivAgentConversationModel::KivAgentConversationModel(QObject *parent)
    : QAbstractListModel(parent), m_liveBlocks(new KivAgentLiveBlocks(this)) {}

// The old state is disconnected before the pointer changes, and the new one is stored before
// bindEngine, which reads it. The signals come last, so a listener that reads back already sees
// the new engine and rows.
void KivAgentConversationModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state) {
        connect(m_state, &KivAppState::derivedViewsChanged, this,
                &KivAgentConversationModel::suggestionsChanged);
        // Whether a list is saved is worked out on each read, so telling the view to read
        // savedRole again is enough. The empty check matters because index(count() - 1) would be
        // invalid without rows.
        connect(m_state, &KivAppState::dispositionsChanged, this, [this] {
            if (!m_rows.empty()) emit dataChanged(index(0), index(count() - 1), {savedRole});
        });
    }
    bindEngine();
    emit appStateChanged();
    emit suggestionsChanged();
}

KivRelationshipAgentEngine *KivAgentConversationModel::engine() const { return m_engine; }

// Also serves to unbind: with no state, or an engine of another type, m_engine becomes null and
// the two refresh calls below clear the live text and the rows.
void KivAgentConversationModel::bindEngine() {
    // The engine and its results model are separate senders, so each needs its own disconnect, and
    // both must happen while m_engine still points to the old engine. Otherwise the old one would
    // keep updating these rows.
    if (m_engine) disconnect(m_engine, nullptr, this, nullptr);
    if (m_engine) disconnect(m_engine->resultsModel(), nullptr, this, nullptr);
    m_engine = m_state ? dynamic_cast<KivRelationshipAgentEngine *>(m_state->agentEngine()) : nullptr;
    if (m_engine) {
        connect(m_engine, &KivRelationshipAgentEngine::progressChanged, this, [this] {
            refreshLive();
            emit progressChanged();
        });
        connect(m_engine, &KivRelationshipAgentEngine::archiveChanged, this,
                &KivAgentConversationModel::historyChanged);
        auto *results = m_engine->resultsModel();
        // Appends and resets both go to syncResults, which compares ids itself; only in-place
        // changes take the row range to refreshRows.
        connect(results, &QAbstractItemModel::rowsInserted, this, &KivAgentConversationModel::syncResults);
        connect(results, &QAbstractItemModel::modelReset, this, &KivAgentConversationModel::syncResults);
        connect(results, &QAbstractItemModel::dataChanged, this, &KivAgentConversationModel::refreshRows);
    }
    // Brings over what the engine already holds, since its signals report only later changes.
    refreshLive();
    syncResults();
    emit progressChanged();
    emit historyChanged();
}

void KivAgentConversationModel::refreshLive() {
    static const std::string none;
    // Both numbers are read before the update so that they can be compared afterwards: an
    // unchanged revision means nothing new to show, and a changed generation is passed on to the
    // live blocks as a flag.
    const std::size_t revision = m_live.revision();
    const std::size_t generation = m_live.generation();
    m_live.update(m_engine ? m_engine->streamText() : none);
    if (m_live.revision() == revision) return;
    // Only the open tail is converted on each step. The whole text is dropped here and rebuilt by
    // liveText() when someone asks for it, so a long answer is not converted again for every
    // streamed bit.
    m_liveText.reset();
    m_liveTail = qs(m_live.open());
    m_liveBlocks->show(m_live, m_live.generation() != generation);
    emit liveChanged();
}

// Turns keep their rows while the engine only appends; anything else rebuilds them.
void KivAgentConversationModel::syncResults() {
    static const std::vector<AgentResult> none;
    const auto &results = m_engine ? m_engine->results() : none;
    std::vector<std::string> ids;
    // The ids now on show, in row order, are what the engine's results are compared with.
    ids.reserve(m_rows.size());
    for (const Row &row : m_rows)
        ids.push_back(row.result.id);
    const int before = count();
    // With rows a, b and results a, b, c, only row 2 is inserted and the view keeps its place.
    // With results b, c the first id differs, so everything is reset. Equal lists change no rows
    // here; altered contents arrive through refreshRows.
    if (sameIDs(results, m_rows.size(), ids)) {
        if (results.size() > m_rows.size()) {
            // Qt takes the last new row inclusively, hence the -1, and wants this call before the
            // rows are added and endInsertRows after.
            beginInsertRows(QModelIndex(), before, static_cast<int>(results.size()) - 1);
            for (std::size_t i = m_rows.size(); i < results.size(); ++i)
                m_rows.push_back(makeRow(results[i]));
            endInsertRows();
        }
    } else {
        beginResetModel();
        m_rows.clear();
        for (const AgentResult &result : results)
            m_rows.push_back(makeRow(result));
        endResetModel();
    }
    // Compared with the count from before, so swapping one conversation for another of equal
    // length resets the rows without a countChanged.
    if (count() != before) emit countChanged();
    emit progressChanged();
}

// An answer changed in place (a prepared action was confirmed): its row follows.
void KivAgentConversationModel::refreshRows(const QModelIndex &from, const QModelIndex &to) {
    if (!m_engine) return;
    const auto &results = m_engine->results();
    // The range comes from the engine's model, so it is clamped to the rows that exist here.
    for (int i = std::max(0, from.row()); i <= to.row() && i < count(); ++i) {
        const auto at = static_cast<std::size_t>(i);
        // A missing result or a different id means rows and results are out of step. Patching by
        // position would then mix up answers, so the full comparison takes over and this loop
        // ends.
        if (at >= results.size() || results[at].id != m_rows[at].result.id) return syncResults();
        // Rendering is repeated only when the summary text changed. Confirming an action normally
        // leaves it alone, and then the next line just copies the new result beside the text
        // already rendered.
        if (results[at].summary != m_rows[at].result.summary) m_rows[at] = makeRow(results[at]);
        m_rows[at].result = results[at];
        // No roles are named, which in Qt means that all of them may have changed.
        emit dataChanged(index(i), index(i));
    }
}

// Rendering happens once, here, because data() may be called often for the same row. The pieces
// and the whole text come from the same summary and must be replaced together.
KivAgentConversationModel::Row KivAgentConversationModel::makeRow(const AgentResult &result) const {
    QStringList pieces;
    for (const std::string &piece : lumora::KivAgentRichText::pieces(result.summary, m_renderer))
        pieces.push_back(qs(piece));
    // One piece is the whole text; a longer answer is rendered whole once more for its readers.
    QString summary = pieces.size() == 1 ? pieces.front()
                                         : qs(lumora::KivAgentRichText::richText(result.summary, m_renderer));
    return Row{result, std::move(summary), std::move(pieces)};
}

// The list is flat: a valid parent is one of the rows, and rows have no children.
int KivAgentConversationModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : count();
}

// An invalid or outdated index gives an empty QVariant instead of reading past the rows.
QVariant KivAgentConversationModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const Row &row = m_rows[static_cast<std::size_t>(index.row())];
    const AgentResult &result = row.result;
    switch (role) {
    case resultIDRole:
        return qs(result.id);
    case queryRole:
        return qs(result.query);
    case titleRole:
        return qs(result.title);
    case summaryRole:
        return row.summary;
    case summaryPiecesRole:
        return row.summaryPieces;
    case contactsRole: {
        QVariantList contacts;
        // Only the first kShownContacts are sent to the view; moreContactsRole words the rest, so
        // two contacts over the limit read "+2 more".
        const auto shown = std::min(result.contacts.size(), static_cast<std::size_t>(kShownContacts));
        for (std::size_t i = 0; i < shown; ++i) {
            const Relationship &contact = result.contacts[i];
            contacts.push_back(QVariantMap{{QStringLiteral("id"), qs(contact.id)},
                                           {QStringLiteral("handleID"), qs(contact.handleID)},
                                           {QStringLiteral("name"), qs(contact.name)},
                                           {QStringLiteral("preview"), qs(contact.lastMessagePreview)}});
        }
        return contacts;
    }
    case moreContactsRole:
        return result.contacts.size() > static_cast<std::size_t>(kShownContacts)
                   ? QStringLiteral("+%1 more")
                         .arg(static_cast<qulonglong>(result.contacts.size()) - kShownContacts)
                   : QString();
    case actionsRole: {
        QVariantList actions;
        // Built anew on each read, so a confirmed action shows its new state as soon as the row's
        // result has been replaced.
        for (const AgentAction &action : result.actions)
            actions.push_back(actionMap(action));
        return actions;
    }
    case canSaveRole:
        return result.canSave;
    case savedRole:
        return isSaved(result);
    default:
        return {};
    }
}

// These names are what the view's delegates bind to, so renaming one here breaks the binding
// there. A new role needs an entry here and a case in data().
QHash<int, QByteArray> KivAgentConversationModel::roleNames() const {
    return {{resultIDRole, "resultID"},
            {queryRole, "query"},
            {titleRole, "title"},
            {summaryRole, "summary"},
            {summaryPiecesRole, "summaryPieces"},
            {contactsRole, "contacts"},
            {moreContactsRole, "moreContacts"},
            {actionsRole, "actions"},
            {canSaveRole, "canSave"},
            {savedRole, "saved"}};
}

QStringList KivAgentConversationModel::suggestions() const {
    QStringList out;
    if (!m_state) return out;
    for (const auto &question : m_state->suggestedAgentQuestions()) {
        // The same limit guards submitSuggestion, whose index counts in this order.
        if (out.size() == kShownSuggestions) break;
        out.push_back(qs(question.text()));
    }
    return out;
}

// Returns false and starts nothing when there is no engine or the index lies outside the shown
// suggestions. The question object itself is passed on rather than its display text, because it
// also knows which of its words are the user's own.
bool KivAgentConversationModel::submitSuggestion(int index) {
    if (!m_state || !m_engine || index < 0 || index >= kShownSuggestions) return false;
    const auto questions = m_state->suggestedAgentQuestions();
    if (static_cast<std::size_t>(index) >= questions.size()) return false;
    // The user chose it, so its own words may act; a contact's name in it is not the user's
    // words and marks the run.
    const auto &question = questions[static_cast<std::size_t>(index)];
    m_engine->begin(question, KivRelationshipAgentEngine::Surface::panel, question.ownWords());
    return true;
}

// A first question that is still running has no row yet, so thinking has to be checked as well or
// the empty state would stay up beside the live answer.
bool KivAgentConversationModel::showsEmptyState() const { return m_rows.empty() && !thinking(); }

bool KivAgentConversationModel::thinking() const { return m_engine && m_engine->thinking(); }

QString KivAgentConversationModel::pendingQuery() const {
    return m_engine ? m_engine->pendingQueryText() : QString();
}

QString KivAgentConversationModel::liveStatus() const {
    return liveStatusText(m_engine ? m_engine->toolStatus() : std::nullopt);
}

// A missing and an empty tool status are treated alike: both fall back to the general wording.
QString KivAgentConversationModel::liveStatusText(const std::optional<std::string> &toolStatus) {
    if (toolStatus && !toolStatus->empty()) return qs(*toolStatus);
    return QStringLiteral("Synthesizing\u2026");
}

// Converted on first read and kept until refreshLive sees a new revision.
QString KivAgentConversationModel::liveText() const {
    if (m_live.empty()) return {};
    if (!m_liveText) m_liveText = qs(m_live.whole());
    return *m_liveText;
}

QString KivAgentConversationModel::errorText() const {
    return m_engine ? m_engine->errorTextValue() : QString();
}

QVariantList KivAgentConversationModel::history() const {
    QVariantList out;
    if (!m_engine) return out;
    // Entries keep the engine's order; nothing is sorted here.
    for (const auto &entry : m_engine->archivedConversations())
        out.push_back(QVariantMap{
            {QStringLiteral("id"), qs(entry.id)},
            {QStringLiteral("label"), qs(lumora::KivAgentRichText::historyLabel(entry.title, entry.date))},
            {QStringLiteral("title"), qs(entry.title)},
            {QStringLiteral("day"), qs(lumora::KivAgentRichText::historyDay(entry.date))}});
    return out;
}

namespace {

// An empty map means that no target is open. The key for the text is a parameter because drafts
// call it "goal" and reminders "title", while the other entries are the same.
QVariantMap targetMap(const std::optional<KivAgentConversationModel::Target> &target, const char *textKey) {
    if (!target) return {};
    return {{QStringLiteral("id"), qs(target->id)},
            {QStringLiteral("handleID"), qs(target->relationship.handleID)},
            {QStringLiteral("name"), qs(target->relationship.name)},
            {QLatin1String(textKey), qs(target->text)}};
}

} // namespace

QVariantMap KivAgentConversationModel::draftTargetMap() const { return targetMap(m_draftTarget, "goal"); }

QVariantMap KivAgentConversationModel::reminderTargetMap() const {
    return targetMap(m_reminderTarget, "title");
}

// Needs both sides, so it does nothing until a state with a suitable engine has been set.
void KivAgentConversationModel::attach() {
    if (m_state && m_engine) m_engine->attach(*m_state);
}

bool KivAgentConversationModel::submit(const QString &text) {
    // The trimmed form is what the engine receives, so blanks around a question never reach it.
    const std::string trimmed = brevane::text::trim(text.toStdString());
    if (trimmed.empty()) return false;
    if (m_engine) m_engine->begin(trimmed, KivRelationshipAgentEngine::Surface::panel);
    return true;
}

// Uses the same trim test as submit, so the two agree on what counts as blank.
bool KivAgentConversationModel::canSend(const QString &text) {
    return !brevane::text::trim(text.toStdString()).empty();
}

void KivAgentConversationModel::stop() {
    if (m_engine) m_engine->stop();
}

void KivAgentConversationModel::newChat() {
    if (m_engine) m_engine->newChat();
}

void KivAgentConversationModel::openHistory(const QString &conversationID) {
    if (m_engine) m_engine->openArchivedConversation(conversationID.toStdString());
}

// Prefers the title of the contact's first open loop. Without one, the result's title gives the
// reason: for Ana in a result titled "Quiet friends" the goal is "Reach out to Ana based on Quiet
// friends".
std::string KivAgentConversationModel::draftGoal(const Relationship &relationship,
                                                 const AgentResult &result) const {
    if (m_state) {
        const auto loops = m_state->openLoops(relationship.handleID);
        if (!loops.empty()) return loops.front().title;
    }
    return "Reach out to " + relationship.name + " based on " + result.title;
}

// Each call makes a new id, so opening the same contact twice yields two distinct targets. The
// target holds its own copy of the relationship and stays valid when the rows it came from are
// rebuilt.
KivAgentConversationModel::Target KivAgentConversationModel::target(const Relationship &relationship,
                                                                    std::string text) const {
    return Target{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(), relationship,
                  std::move(text)};
}

// The contact is looked up among those of this one result, not among all relationships. An unknown
// result or handle leaves an open draft target as it is.
void KivAgentConversationModel::draftFor(const QString &resultID, const QString &handleID) {
    const AgentResult *found = result(resultID);
    if (!found) return;
    const std::string handle = handleID.toStdString();
    const auto contact = std::find_if(found->contacts.begin(), found->contacts.end(),
                                      [&](const Relationship &r) { return r.handleID == handle; });
    if (contact == found->contacts.end()) return;
    m_draftTarget = target(*contact, draftGoal(*contact, *found));
    emit draftTargetChanged();
}

// An action carries only a handle, so the relationship is fetched from the application state, and
// without a match nothing opens. Every kind other than draft takes the reminder branch, so the
// caller must sort out the confirmed kinds first.
void KivAgentConversationModel::review(const AgentAction &action) {
    if (!m_state) return;
    const auto relationships = m_state->allRelationships();
    const auto match = std::find_if(relationships.begin(), relationships.end(),
                                    [&](const Relationship &r) { return r.handleID == action.handleID; });
    if (match == relationships.end()) return;
    if (action.kind == AgentAction::Kind::draft) {
        m_draftTarget = target(*match, action.title);
        emit draftTargetChanged();
    } else {
        m_reminderTarget = target(*match, action.title);
        emit reminderTargetChanged();
    }
}

void KivAgentConversationModel::review(const QString &resultID, const QString &actionID) {
    const AgentResult *found = result(resultID);
    if (!found) return;
    const std::string id = actionID.toStdString();
    for (const AgentAction &action : found->actions)
        if (action.id == id) {
            // A change the agent could only prepare: the click is the user's word for it.
            if (action.isConfirmed()) {
                // Only the ids are handed over. The change shows up when the engine's results
                // model reports it and refreshRows copies the new result into the row.
                if (m_engine) m_engine->applyPreparedAction(found->id, id);
            } else {
                review(action);
            }
            // Leaves at once, because applying an action can lead to the rows being refreshed, and
            // `found` and `action` point into them.
            return;
        }
}

// Closing twice is harmless: the signal is sent only when a target was really open. closeReminder
// works the same way.
void KivAgentConversationModel::closeDraft() {
    if (!m_draftTarget) return;
    m_draftTarget.reset();
    emit draftTargetChanged();
}

void KivAgentConversationModel::closeReminder() {
    if (!m_reminderTarget) return;
    m_reminderTarget.reset();
    emit reminderTargetChanged();
}

void KivAgentConversationModel::openMessages(const QString &handleID) {
    if (m_state) m_state->openMessages(handleID.toStdString(), "");
}

// Lists are matched by query text without regard to case, not by id, so asking the same question
// again shows the new answer as saved too.
bool KivAgentConversationModel::isSaved(const AgentResult &result) const {
    if (!m_state) return false;
    const std::string query = brevane::text::lower(result.query);
    const auto &lists = m_state->dispositions().savedSmartLists;
    return std::any_of(lists.begin(), lists.end(),
                       [&](const auto &list) { return brevane::text::lower(list.query) == query; });
}

void KivAgentConversationModel::saveList(const QString &resultID) {
    if (const AgentResult *found = result(resultID); found && m_state) m_state->saveSmartList(*found);
}

// The pointer leads into m_rows and is good only until the rows next change, so callers use it at
// once and do not store it. Null means that no row has this id, for example after the conversation
// was replaced.
const KivAgentConversationModel::AgentResult *
KivAgentConversationModel::result(const QString &resultID) const {
    const std::string id = resultID.toStdString();
    for (const Row &row : m_rows)
        if (row.result.id == id) return &row.result;
    return nullptr;
}
