/*
 * Puts the state's pending type proposals before the user and passes the decisions back. The model
 * keeps no proposals of its own: rows are rebuilt from the state at each read, and any of four
 * state signals tells the view to read again. The view names a proposal by id, which is looked up
 * afresh when the user acts. Without a state there are no rows and the actions do nothing.
 */
#include "LumoraKivApp/lists/KivTypeProposalsModel.hpp"

#include <QVariantMap>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

QString q(const std::string &text) { return QString::fromStdString(text); }

// Gives nothing when the id is no longer pending, for example after a second click on the same
// row, and accept() and skip() then leave the state alone.
std::optional<brevane::KivTypeProposal> pending(const KivAppState &state, const QString &id) {
    const auto &all = state.typeProposals();
    const auto found = std::find_if(all.begin(), all.end(), [key = id.toStdString()](const auto &proposal) {
        return proposal.id == key;
    });
    if (found == all.end()) return std::nullopt;
    return *found; // a copy: the state's calls remove it from the list it lives in
}

} // namespace

KivTypeProposalsModel::KivTypeProposalsModel(QObject *parent) : QObject(parent) {}

// Names the first kNamedMembers handles and counts the others: if that limit were 3, five handles
// would give three names and " + 2 more". No handles give an empty line.
std::string KivTypeProposalsModel::memberLine(const KivAppState &state,
                                              const brevane::KivTypeProposal &proposal) {
    std::string line;
    const auto &handles = proposal.handleIDs;
    for (std::size_t i = 0; i < handles.size() && i < kNamedMembers; ++i) {
        // A handle may have no thread; displayName() then gets no name from the thread and has
        // only the handle to go by.
        const auto thread = state.thread(handles[i]);
        if (i > 0) line += ", ";
        line += state.displayName(handles[i], thread ? thread->displayName : std::nullopt);
    }
    // The test also guards the unsigned subtraction, which would wrap round for a shorter list.
    if (handles.size() > kNamedMembers)
        line += " + " + std::to_string(handles.size() - kNamedMembers) + " more";
    return line;
}

void KivTypeProposalsModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state) {
        // Names and threads are watched too because memberLine() draws on both. The loop works
        // since all four signals share one pointer type.
        for (const auto signal : {&KivAppState::typeProposalsChanged, &KivAppState::isProposingTypesChanged,
                                  &KivAppState::namesChanged, &KivAppState::threadsChanged})
            connect(m_state, signal, this, &KivTypeProposalsModel::changed);
    }
    emit appStateChanged();
    emit changed();
}

// A running request wins, so proposals already present are not shown as "list" until it ends.
QString KivTypeProposalsModel::body() const {
    if (m_state && m_state->isProposingTypes()) return QStringLiteral("working");
    return canAcceptAll() ? QStringLiteral("list") : QStringLiteral("empty");
}

QVariantList KivTypeProposalsModel::proposalRows() const {
    QVariantList rows;
    if (!m_state) return rows;
    for (const auto &proposal : m_state->typeProposals())
        rows.append(QVariantMap{{"id", q(proposal.id)},
                                {"name", q(proposal.name)},
                                {"symbol", q(proposal.symbol)},
                                {"memberLine", q(memberLine(*m_state, proposal))},
                                {"rationale", q(proposal.rationale)}});
    return rows;
}

void KivTypeProposalsModel::accept(const QString &proposalID) {
    if (!m_state) return;
    if (const auto proposal = pending(*m_state, proposalID)) m_state->acceptTypeProposal(*proposal);
}

void KivTypeProposalsModel::skip(const QString &proposalID) {
    if (!m_state) return;
    if (const auto proposal = pending(*m_state, proposalID)) m_state->skipTypeProposal(*proposal);
}

void KivTypeProposalsModel::notNow() {
    if (!m_state) return;
    // Empties the list in one go; skipTypeProposal() is not called for the proposals dropped here.
    m_state->setTypeProposals({});
    m_state->finishGroupingOnboarding();
}

void KivTypeProposalsModel::acceptAll() {
    if (!m_state) return;
    // Copied on purpose: accepting removes a proposal from the state's list, which would upset a
    // loop running over that same list.
    const auto proposals = m_state->typeProposals();
    for (const auto &proposal : proposals)
        m_state->acceptTypeProposal(proposal);
}
