/*
 * Turns the state's pending grouping suggestions into rows for QML and passes the answer given on
 * a row back to the state. Nothing is cached: each getter asks the state again, and the state's
 * signals are forwarded as `changed` so that QML knows when to read. A row action carries only the
 * suggestion's id, which is looked up in the current list before the state is touched, so an id
 * that is no longer pending does nothing.
 */
#include "LumoraKivApp/lists/KivGroupingOnboardingModel.hpp"

#include "Brevane/foundation/Date.hpp"

#include <QStringList>
#include <QVariantMap>

#include <algorithm>

namespace {

QString q(const std::string &text) { return QString::fromStdString(text); }

} // namespace

KivGroupingOnboardingModel::KivGroupingOnboardingModel(QObject *parent) : QObject(parent) {}

void KivGroupingOnboardingModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    // Cuts every connection from the old state to this object; otherwise a replaced state would go
    // on raising `changed` here.
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state) {
        connect(m_state, &KivAppState::dispositionsChanged, this, &KivGroupingOnboardingModel::changed);
        connect(m_state, &KivAppState::derivedViewsChanged, this, &KivGroupingOnboardingModel::changed);
        connect(m_state, &KivAppState::threadsChanged, this, &KivGroupingOnboardingModel::changed);
        connect(m_state, &KivAppState::namesChanged, this, &KivGroupingOnboardingModel::changed);
    }
    emit appStateChanged();
    emit changed();
}

QVariantList KivGroupingOnboardingModel::rows() const {
    QVariantList rows;
    if (!m_state) return rows;
    for (const auto &s : m_state->groupingSuggestions()) {
        // Only for display: nothing is stored by drawing a row.
        const auto group = lumora::KivRelationshipGroup::suggested(s.category, brevane::Date());
        QStringList terms;
        for (const auto &term : s.evidenceTerms)
            terms << q(term);
        // The id comes back as the argument of accept(), moveTo() and notNow(), so it has to be
        // the suggestion's own id, unaltered.
        rows.append(QVariantMap{{"id", q(s.id)},
                                {"name", q(m_state->displayName(s.handleID, s.displayName))},
                                {"terms", terms},
                                {"groupName", q(group.name)},
                                {"groupSymbol", q(group.symbol)},
                                {"accent", q(std::string(lumora::rawValue(group.accent)))}});
    }
    return rows;
}

QString KivGroupingOnboardingModel::countText() const {
    // Without a state the count is 0 and the badge reads "0 left", in step with isEmpty() being
    // true.
    const auto count = m_state ? m_state->groupingSuggestions().size() : 0;
    return QString::number(count) + QStringLiteral(" left");
}

bool KivGroupingOnboardingModel::isEmpty() const {
    return !m_state || m_state->groupingSuggestions().empty();
}

QVariantList KivGroupingOnboardingModel::groups() const {
    QVariantList rows;
    if (!m_state) return rows;
    for (const auto &group : m_state->relationshipGroups())
        rows.append(QVariantMap{{"id", q(group.id)}, {"name", q(group.name)}});
    return rows;
}

std::optional<KivGroupingOnboardingModel::Suggestion>
KivGroupingOnboardingModel::suggestion(const QString &id) const {
    if (!m_state) return std::nullopt;
    const auto all = m_state->groupingSuggestions();
    const auto found =
        std::find_if(all.begin(), all.end(), [key = id.toStdString()](const auto &s) { return s.id == key; });
    if (found == all.end()) return std::nullopt;
    // Returned as a copy, because `all` is local and ends with this call.
    return *found;
}

void KivGroupingOnboardingModel::accept(const QString &suggestionID) {
    // suggestion() gives nothing without a state, so a found suggestion also proves m_state is
    // set; moveTo() and notNow() rely on the same.
    if (const auto s = suggestion(suggestionID)) m_state->acceptSuggestion(*s);
}

void KivGroupingOnboardingModel::moveTo(const QString &suggestionID, const QString &groupID) {
    const auto s = suggestion(suggestionID);
    if (!s) return;
    // This local list must live until the call below, since `group` points into it. An unknown
    // group id files nothing.
    const auto groups = m_state->relationshipGroups();
    const auto group = std::find_if(groups.begin(), groups.end(),
                                    [key = groupID.toStdString()](const auto &g) { return g.id == key; });
    if (group != groups.end()) m_state->acceptSuggestion(*s, *group);
}

void KivGroupingOnboardingModel::notNow(const QString &suggestionID) {
    if (!suggestion(suggestionID)) return;
    // Edits a copy of the decisions and hands it back whole. The save takes no argument, so it
    // must follow setDispositions() for the new id to be included.
    auto decisions = m_state->dispositions();
    decisions.dismissedSuggestionIDs.insert(suggestionID.toStdString());
    m_state->setDispositions(std::move(decisions));
    m_state->saveDispositions();
}

void KivGroupingOnboardingModel::finish() {
    if (m_state) m_state->finishGroupingOnboarding();
}
