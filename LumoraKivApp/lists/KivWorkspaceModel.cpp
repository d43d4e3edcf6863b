#include "LumoraKivApp/lists/KivWorkspaceModel.hpp"

#include "LumoraKivApp/lists/KivListViewSignals.hpp"
#include "LumoraKivApp/support/KivBidi.hpp"

#include <QVariantMap>

#include <algorithm>
#include <set>
#include <utility>

namespace {

QString q(const std::string &text) { return QString::fromStdString(text); }

} // namespace

KivWorkspaceModel::KivWorkspaceModel(QObject *parent) : QObject(parent) {}

std::string KivWorkspaceModel::memberLine(const std::vector<std::string> &names) {
    if (names.empty()) return "Drop a contact here";
    std::string line;
    for (std::size_t i = 0; i < names.size() && i < kBadgeLimit; ++i) {
        if (i > 0) line += " \u00B7 ";
        line += lumora::bidi::isolated(names[i]);
    }
    return line;
}

std::string KivWorkspaceModel::countText(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " person" : " people");
}

std::string KivWorkspaceModel::suggestionTitle(std::size_t count) {
    if (count == 1) return "1 person is ready to sort";
    return std::to_string(count) + " people are ready to sort";
}

std::string KivWorkspaceModel::SavedListCard::tag() const {
    return list.memberHandleIDs ? "Ostrel selected" : "Live";
}

std::string KivWorkspaceModel::GroupCard::memberLine() const {
    std::vector<std::string> names;
    for (const auto &member : members)
        names.push_back(member.name);
    return KivWorkspaceModel::memberLine(names);
}

std::string KivWorkspaceModel::GroupCard::overflow() const {
    if (members.size() <= kBadgeLimit) return {};
    return "+" + std::to_string(members.size() - kBadgeLimit);
}

std::string KivWorkspaceModel::MergeRow::title() const { return "Same person? " + proposal.displayLabel; }

std::string KivWorkspaceModel::MergeRow::detail() const {
    return "Your contact card for " + proposal.displayLabel +
           " spans two separate threads. Merging combines their history and memory; you can undo it later.";
}

void KivWorkspaceModel::setAppState(KivAppState *state) {
    if (m_state == state) return;
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state) {
        lumora::KivListViewSignals::connect(m_state, this, &KivWorkspaceModel::changed);
        for (const auto signal :
             {&KivAppState::mergeProposalsChanged, &KivAppState::isFillingStarterListsChanged})
            connect(m_state, signal, this, &KivWorkspaceModel::changed);
    }
    emit appStateChanged();
    emit changed();
}

std::int64_t KivWorkspaceModel::needsYouCount() const {
    if (!m_state) return 0;
    std::set<std::string> handles;
    for (const auto &item : m_state->visibleWorkItems())
        handles.insert(item.handleID);
    return static_cast<std::int64_t>(handles.size());
}

std::int64_t KivWorkspaceModel::personalCount() const {
    if (!m_state) return 0;
    const auto &muted = m_state->dispositions().mutedHandles;
    const auto all = m_state->allRelationships();
    return std::count_if(all.begin(), all.end(),
                         [&muted](const Relationship &r) { return muted.count(r.handleID) > 0; });
}

std::vector<KivWorkspaceModel::LiveCard> KivWorkspaceModel::liveCards() const {
    const auto quiet = m_state ? static_cast<std::int64_t>(m_state->quietRelationships().size()) : 0;
    return {
        {"Needs you", "An unanswered request, decision, or promise is open", needsYouCount(),
         "circle.inset.filled", "accent", RelationshipFilter::needsYou},
        {"Gone quiet", "Established relationships inactive for at least 30 days", quiet, "moon.stars", "warm",
         RelationshipFilter::quiet},
        {"Personal", "Visible in Ostrel, excluded from the work queue", personalCount(), "heart", "mutedInk",
         RelationshipFilter::personal},
    };
}

std::vector<KivWorkspaceModel::SavedListCard> KivWorkspaceModel::savedListCards() const {
    std::vector<SavedListCard> cards;
    if (!m_state) return cards;
    auto lists = m_state->dispositions().savedSmartLists;
    std::stable_sort(lists.begin(), lists.end(),
                     [](const auto &a, const auto &b) { return a.createdAt < b.createdAt; });
    for (auto &list : lists) {
        const auto count = static_cast<std::int64_t>(m_state->contacts(list).size());
        cards.push_back({std::move(list), count});
    }
    return cards;
}

std::vector<KivWorkspaceModel::GroupCard> KivWorkspaceModel::groupCards() const {
    std::vector<GroupCard> cards;
    if (!m_state) return cards;
    for (auto &group : m_state->relationshipGroups()) {
        auto members = m_state->members(group);
        cards.push_back({std::move(group), std::move(members)});
    }
    return cards;
}

std::vector<KivWorkspaceModel::MergeRow> KivWorkspaceModel::mergeProposalRows() const {
    std::vector<MergeRow> rows;
    if (!m_state) return rows;
    for (const auto &proposal : m_state->mergeProposals())
        rows.push_back({proposal});
    return rows;
}

QVariantList KivWorkspaceModel::liveCardRows() const {
    QVariantList rows;
    for (const auto &card : liveCards()) {
        const auto count = q(countText(card.count));
        rows.append(QVariantMap{{"title", q(card.title)},
                                {"detail", q(card.detail)},
                                {"countText", count},
                                {"symbol", q(card.symbol)},
                                {"tint", q(card.tint)},
                                {"filter", q(std::string(lumora::rawValue(card.filter)))},
                                {"accessibleName", q(card.title) + QStringLiteral(", ") + count}});
    }
    return rows;
}

QVariantList KivWorkspaceModel::savedListRows() const {
    QVariantList rows;
    for (const auto &card : savedListCards()) {
        const auto count = q(countText(card.count));
        rows.append(QVariantMap{{"id", q(card.list.id)},
                                {"name", q(card.list.name)},
                                {"query", q(card.list.query)},
                                {"tag", q(card.tag())},
                                {"countText", count},
                                {"accessibleName", q(card.list.name) + QStringLiteral(", ") + count}});
    }
    return rows;
}

QVariantList KivWorkspaceModel::groupCardRows() const {
    QVariantList rows;
    for (const auto &card : groupCards()) {
        QVariantList badges;
        for (std::size_t i = 0; i < card.members.size() && i < kBadgeLimit; ++i) {
            const auto &member = card.members[i];
            badges.append(
                QVariantMap{{"id", q(member.id)},
                            {"handleID", q(member.handleID)},
                            {"name", q(member.name)},
                            {"accessibleName", q(member.name) + QStringLiteral(", drag onto a list")}});
        }
        const auto count = q(countText(static_cast<std::int64_t>(card.members.size())));
        rows.append(QVariantMap{{"id", q(card.group.id)},
                                {"name", q(card.group.name)},
                                {"symbol", q(card.group.symbol)},
                                {"accent", q(std::string(lumora::rawValue(card.group.accent)))},
                                {"memberLine", q(card.memberLine())},
                                {"badges", badges},
                                {"overflow", q(card.overflow())},
                                {"countText", count},
                                {"accessibleName", q(card.group.name) + QStringLiteral(", ") + count}});
    }
    return rows;
}

QVariantList KivWorkspaceModel::mergeRows() const {
    QVariantList rows;
    for (const auto &row : mergeProposalRows())
        rows.append(
            QVariantMap{{"id", q(row.proposal.id)}, {"title", q(row.title())}, {"detail", q(row.detail())}});
    return rows;
}

QVariantList KivWorkspaceModel::ungroupedChips() const {
    QVariantList rows;
    if (!m_state) return rows;
    for (const auto &r : m_state->ungroupedRelationships())
        rows.append(QVariantMap{{"id", q(r.id)},
                                {"handleID", q(r.handleID)},
                                {"name", q(r.name)},
                                {"accessibleName", q(r.name) + QStringLiteral(", drag onto a list")}});
    return rows;
}

bool KivWorkspaceModel::showsSuggestionBanner() const {
    return m_state && !m_state->groupingSuggestions().empty();
}

QString KivWorkspaceModel::suggestionTitleText() const {
    return m_state ? q(suggestionTitle(m_state->groupingSuggestions().size())) : QString();
}

bool KivWorkspaceModel::showsManualRow() const {
    return m_state && m_state->dispositions().relationshipGroups.empty();
}

bool KivWorkspaceModel::isFillingStarterLists() const { return m_state && m_state->isFillingStarterLists(); }

void KivWorkspaceModel::openPeopleView(const QString &filterLabel) {
    if (!m_state) return;
    const auto filter = lumora::relationshipFilterFromRaw(filterLabel.toStdString());
    if (!filter) return;
    m_state->setRelationshipFilter(*filter);
    m_state->setTab(KivAppState::Tab::contacts);
}

void KivWorkspaceModel::openGroup(const QString &groupID) {
    if (m_state) m_state->setDetail(KivAppState::GroupDetail{groupID.toStdString()});
}

void KivWorkspaceModel::openSmartList(const QString &listID) {
    if (m_state) m_state->setDetail(KivAppState::SmartListDetail{listID.toStdString()});
}

bool KivWorkspaceModel::dropOnGroup(const QString &groupID, const QStringList &texts) {
    if (!m_state || texts.isEmpty()) return false;
    auto decisions = m_state->dispositions();
    decisions.primaryGroupByHandle[texts.front().toStdString()] = groupID.toStdString();
    m_state->setDispositions(std::move(decisions));
    m_state->saveDispositions();
    return true;
}

const brevane::PersonResolver::MergeProposal *KivWorkspaceModel::proposal(const QString &id) const {
    if (!m_state) return nullptr;
    const auto &all = m_state->mergeProposals();
    const auto found =
        std::find_if(all.begin(), all.end(), [key = id.toStdString()](const auto &p) { return p.id == key; });
    return found == all.end() ? nullptr : &*found;
}

void KivWorkspaceModel::acceptMerge(const QString &proposalID) {
    if (const auto *found = proposal(proposalID)) {
        const auto copy = *found; // the call removes it from the list it lives in
        m_state->acceptMergeProposal(copy);
    }
}

void KivWorkspaceModel::dismissMerge(const QString &proposalID) {
    if (const auto *found = proposal(proposalID)) {
        const auto copy = *found;
        m_state->dismissMergeProposal(copy);
    }
}

void KivWorkspaceModel::draftTypes() {
    if (!m_state) return;
    m_state->proposeTypes();
    m_showingTypeProposals = true;
    emit sheetsChanged();
}
