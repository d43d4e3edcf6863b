/*
 * Turns one person, a goal and the state's evidence into what a draft sheet shows, and lets the
 * text leave by the clipboard or the messaging application. A new person or a state signal
 * rebuilds the side panel's evidence in one pass. Captions, notices and button states are instead
 * worked out at each read, mostly from the draft engine, whose changes are passed on as this
 * model's signals. Drafting builds a context of its own, so it needs both a state and a handle.
 */
#include "LumoraKivApp/documents/KivDraftComposerModel.hpp"

#include "LumoraKivApp/lists/records/KivGroupAccent.hpp"
#include "LumoraKivApp/support/KivRelativeDate.hpp"

#include "Brevane/foundation/Text.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>

#include <cmath>
#include <sstream>

namespace {

constexpr std::size_t kOpenWorkShown = 3;
constexpr std::size_t kRecentShown = 5;

QString qs(const std::string &text) { return QString::fromStdString(text); }

} // namespace

KivDraftComposerModel::KivDraftComposerModel(QObject *parent)
    : QObject(parent), m_engine(new KivDraftEngine(this)) {
    connect(m_engine, &KivDraftEngine::changed, this, &KivDraftComposerModel::viewChanged);
    // The applied line depends on the engine's draft as well as on the evidence, so both sources
    // announce it.
    connect(m_engine, &KivDraftEngine::changed, this, &KivDraftComposerModel::appliedChanged);
}

void KivDraftComposerModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state) {
        m_engine->setAI(&m_state->ai());
        // The engine keeps these two functions, so each holds a guarded pointer instead of the
        // state itself. Once the state is gone, the clock falls back to the system's time and the
        // failure text to an empty string, which the engine takes as no reason given.
        m_engine->setClock(
            [state = QPointer<KivAppState>(m_state)] { return state ? state->now() : brevane::Date::now(); });
        m_engine->setFailureText([state = QPointer<KivAppState>(m_state)](const std::exception_ptr &error) {
            return state ? state->relayFailureText(error) : std::string();
        });
        for (auto signal :
             {&KivAppState::dispositionsChanged, &KivAppState::threadsChanged, &KivAppState::namesChanged,
              &KivAppState::allWorkItemsChanged, &KivAppState::derivedViewsChanged})
            connect(m_state, signal, this, &KivDraftComposerModel::refreshEvidence);
        // The shown name follows a change of the person's name.
        for (auto signal : {&KivAppState::namesChanged, &KivAppState::threadsChanged})
            connect(m_state, signal, this, &KivDraftComposerModel::relationshipChanged);
    }
    emit relationshipChanged();
    refreshEvidence();
}

void KivDraftComposerModel::setHandleID(const QString &handle) {
    if (handle.toStdString() == m_handleID) return;
    m_handleID = handle.toStdString();
    emit relationshipChanged();
    refreshEvidence();
}

void KivDraftComposerModel::setPersonName(const QString &name) {
    if (name.toStdString() == m_name) return;
    m_name = name.toStdString();
    emit relationshipChanged();
    refreshEvidence();
}

void KivDraftComposerModel::setGoal(const QString &goal) {
    // Typing a goal neither rebuilds the evidence nor starts a draft; the text is read when the
    // next context is built.
    if (goal == m_goal) return;
    m_goal = goal;
    emit goalChanged();
}

QString KivDraftComposerModel::title() const { return QStringLiteral("Draft with ") + name(); }

QString KivDraftComposerModel::firstName() const { return qs(shortName()); }

std::string KivDraftComposerModel::shortName() const {
    std::string name = resolvedName();
    // A person without a name goes by their one nameless name whole, as on every page: its first
    // word is only the dots.
    if (m_state && name == m_state->namelessNames().nameOf(m_handleID)) return name;
    return firstWord(name);
}

std::string KivDraftComposerModel::resolvedName() const {
    // The presenter's name wins, then the listed relationship's name, then the state's display
    // name for the handle. Without a state the name stays empty.
    if (!m_name.empty() || !m_state) return m_name;
    for (const auto &relationship : m_state->allRelationships())
        if (relationship.handleID == m_handleID) return relationship.name;
    return m_state->displayName(m_handleID);
}

std::string KivDraftComposerModel::firstWord(const std::string &name) {
    // For " Ana Maria" the word starts at 1 and the next space is at 4, so three characters,
    // "Ana", are taken. Only the space character separates words here.
    const auto start = name.find_first_not_of(' ');
    if (start == std::string::npos) return name;
    const auto end = name.find(' ', start);
    return name.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string KivDraftComposerModel::voiceSentence(const std::string &firstName,
                                                 std::optional<std::int64_t> averageLength,
                                                 std::optional<double> emojiRate) {
    // This phrase stands when the average is unknown or below 30. The larger bound is tested
    // first, since a length of 90 would also pass the test for 30.
    const char *phrase = "brief and direct";
    if (averageLength && *averageLength >= 85)
        phrase = "detailed and explanatory";
    else if (averageLength && *averageLength >= 30)
        phrase = "conversational and compact";
    // The rate is a fraction: 0.126 becomes 12.6 and shows as 13%. An unknown rate shows as 0%.
    const auto percent = static_cast<long long>(std::round(emojiRate.value_or(0) * 100));
    std::ostringstream out;
    out << "Your messages with " << firstName << " are " << phrase << ". Emoji appear in " << percent
        << "% of them.";
    return out.str();
}

QString KivDraftComposerModel::collapsed(const std::string &text) {
    // simplified() turns every run of white space, line feeds included, into one space and trims.
    return qs(text).simplified();
}

KivAppState::Relationship KivDraftComposerModel::relationship() const {
    // Only the handle and the name are filled in; the other fields keep their defaults, so
    // draftContext must not be expected to find more here.
    KivAppState::Relationship relationship;
    relationship.handleID = m_handleID;
    relationship.name = resolvedName();
    return relationship;
}

std::optional<brevane::KivDraftComposer::Context> KivDraftComposerModel::context() const {
    // A value returned from here implies a state, which is why callers use m_state without testing
    // it again once they hold a context.
    if (!m_state || m_handleID.empty()) return std::nullopt;
    return m_state->draftContext(relationship(), m_goal.toStdString());
}

void KivDraftComposerModel::refreshEvidence() {
    // Everything is emptied before the context is asked for, so losing the state or the handle
    // leaves a blank panel and not the former person's evidence.
    m_groupName.clear();
    m_groupAccent.clear();
    m_voice.clear();
    m_compared.clear();
    m_learnedEdits = 0;
    m_openWork.clear();
    m_recent.clear();
    const auto built = context();
    if (built) {
        const auto &c = *built;
        const std::string first = shortName();
        if (const auto group = m_state->group(m_handleID)) {
            m_groupName = qs(group->name);
            m_groupAccent = qs(std::string(lumora::rawValue(group->accent)));
        }
        m_voice = qs(voiceSentence(first, c.averageSentLength, c.emojiRate));
        if (!c.sentExamples.empty())
            m_compared = QStringLiteral("Compared %1 you sent to %2.")
                             .arg(qs(brevane::text::counted(static_cast<long long>(c.sentExamples.size()),
                                                            "recent message", "recent messages")),
                                  qs(first));
        m_learnedEdits = c.learnedRevisions.size();
        for (std::size_t i = 0; i < c.openWork.size() && i < kOpenWorkShown; ++i) {
            const auto &item = c.openWork[i];
            m_openWork.append(QVariantMap{
                {QStringLiteral("id"), qs(item.id)},
                {QStringLiteral("title"), qs(item.title)},
                {QStringLiteral("quote"),
                 QStringLiteral("\u201C") + collapsed(item.evidence.text) + QStringLiteral("\u201D")}});
        }
        // Read once, so that all the rows are dated against the same moment.
        const brevane::Date now = m_state->now();
        // Eight messages skip three and show indexes 3 to 7. The comparison comes first because
        // the sizes are unsigned: with four messages, the subtraction alone would wrap to a huge
        // number.
        const std::size_t skip =
            c.recentMessages.size() > kRecentShown ? c.recentMessages.size() - kRecentShown : 0;
        for (std::size_t i = skip; i < c.recentMessages.size(); ++i) {
            const auto &message = c.recentMessages[i];
            m_recent.append(
                QVariantMap{{QStringLiteral("speaker"), message.isFromMe ? QStringLiteral("You") : qs(first)},
                            {QStringLiteral("fromMe"), message.isFromMe},
                            {QStringLiteral("text"), collapsed(message.text)},
                            {QStringLiteral("when"), qs(lumora::KivRelativeDate::text(message.date, now))}});
        }
    }
    emit evidenceChanged();
    // The count of learned edits was rebuilt above, and the applied line reads it.
    emit appliedChanged();
}

QString KivDraftComposerModel::appliedLine() const {
    // A local or sample draft never read the edits, so it claims none.
    if (m_learnedEdits == 0 || !m_engine->draftFromModel()) return {};
    return QStringLiteral("Applied %1 you made in Ostrel.")
        .arg(qs(brevane::text::counted(static_cast<long long>(m_learnedEdits), "prior edit", "prior edits")));
}

QString KivDraftComposerModel::generateLabel() const {
    // A draft of nothing but white space doesn't count as one, so the button still says Generate.
    return m_engine->hasDraft() ? QStringLiteral("Regenerate") : QStringLiteral("Generate");
}

QString KivDraftComposerModel::caption() const {
    // Streamed or stopped text is the engine's, not the user's: "Edited by you" waits for a
    // finished proposal the text differs from.
    if (m_engine->proposalFinished() && m_engine->hasUserEdits()) return QStringLiteral("edited");
    if (m_engine->hasDraft()) return QStringLiteral("suggested");
    return {};
}

bool KivDraftComposerModel::placeholderVisible() const {
    // Unlike hasDraft(), this doesn't trim: a single typed space already hides the placeholder.
    return m_engine->draft().isEmpty() && !m_engine->thinking();
}

bool KivDraftComposerModel::learning() const {
    // Exactly when Open in Messages would store a revision.
    if (!m_engine->proposalFinished()) return false;
    // Both sides are trimmed, so "Hello" changed to "Hello " teaches nothing. Neither does a
    // cleared draft, nor text typed where the proposal was empty.
    const std::string proposed = brevane::text::trim(m_engine->proposedDraft().toStdString());
    const std::string edited = brevane::text::trim(m_engine->draft().toStdString());
    return !proposed.empty() && !edited.empty() && proposed != edited;
}

QString KivDraftComposerModel::notice() const {
    // A failed opening outranks the other notices, and stays until the next generate() or a
    // successful opening clears it.
    if (m_openFailed) return QString::fromUtf8(kNotOpenedNotice);
    if (!learning()) return QString::fromUtf8(kReviewNotice);
    const auto host = m_state ? m_state->host : lumora::KivHost::running();
    return QStringLiteral("This edit will improve future drafts on this %1.")
        .arg(QLatin1String(host.computer()));
}

// Streamed fragments already count as a draft, so the second test is what keeps half a message
// from being copied or opened.
bool KivDraftComposerModel::canAct() const { return m_engine->hasDraft() && !m_engine->thinking(); }

void KivDraftComposerModel::appear() {
    // Appearing again over existing text, even white space, leaves that text alone, where
    // generate() would replace it.
    if (!m_engine->draft().isEmpty()) return;
    if (const auto built = context()) m_engine->generate(*built, m_state->isDemoMode());
}

void KivDraftComposerModel::generate() {
    // The marks of the former draft go, and are announced, before the context is built: with no
    // person set the engine never runs and would send no signal.
    m_copied = false;
    m_openFailed = false;
    emit viewChanged();
    if (const auto built = context()) m_engine->generate(*built, m_state->isDemoMode());
}

void KivDraftComposerModel::copy() {
    if (!canAct()) return;
    if (auto *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(m_engine->draft());
    }
    m_copied = true;
    emit viewChanged();
}

bool KivDraftComposerModel::openInMessages() {
    if (!canAct() || !m_state) return false;
    // The edit is the user's whether or not anything opens: it is filed first, once.
    std::array<std::string, 3> edit{m_goal.toStdString(), m_engine->proposedDraft().toStdString(),
                                    m_engine->draft().toStdString()};
    // An unset m_filed differs from any edit, so the first click files. A second click with the
    // same goal, proposal and text skips this, while one more changed word files again.
    if (edit != m_filed) {
        m_state->recordDraftRevision(m_handleID, edit[0], edit[1], edit[2]);
        m_filed = std::move(edit);
    }
    // The text is read from the engine again because the array above may have been moved away.
    m_openFailed = !m_state->openMessages(m_handleID, m_engine->draft().toStdString());
    emit viewChanged();
    return !m_openFailed;
}

void KivDraftComposerModel::close() { m_engine->stop(); }
