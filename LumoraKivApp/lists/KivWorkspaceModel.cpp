/*
 * Turns the shared app state into the cards, counts and flags of the Lists page, and passes the
 * page's presses back to that state. A signal from the state starts a rebuild: the rows are made
 * as maps and handed to the list models, while the merge rows and the flags can also be refreshed
 * alone. People are split by group once per rebuild, as pointers into the relationship cache, and
 * that one split serves both the group cards and the unsorted strip. The actions call the state
 * and leave the rows to follow when it signals.
 */
#include "LumoraKivApp/lists/KivWorkspaceModel.hpp"

#include "LumoraKivApp/state/KivRelationshipCache.hpp"
#include "LumoraKivApp/state/KivSmartListMatch.hpp"
#include "LumoraKivApp/support/KivBidi.hpp"

#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace {

QString q(const std::string &text) { return QString::fromStdString(text); }

} // namespace

KivWorkspaceModel::KivWorkspaceModel(QObject *parent) : QObject(parent) {}

// With four names only the first three are joined; the fourth is counted by overflowText()
// instead. Each name is isolated before joining, so a right-to-left name does not reorder the dots
// and names beside it.
std::string KivWorkspaceModel::memberLine(const std::vector<std::string> &names) {
    if (names.empty()) return "Drop a contact here";
    std::string line;
    for (std::size_t i = 0; i < names.size() && i < kBadgeLimit; ++i) {
        if (i > 0) line += " \u00B7 ";
        line += lumora::bidi::isolated(names[i]);
    }
    return line;
}

// Only exactly 1 takes the singular, so an empty list reads "0 people".
std::string KivWorkspaceModel::countText(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " person" : " people");
}

// A count of 0 would give "0 people are ready to sort"; updateFlags() clears the banner flag in
// that case, so the text is not meant to be shown then.
std::string KivWorkspaceModel::suggestionTitle(std::size_t count) {
    if (count == 1) return "1 person is ready to sort";
    return std::to_string(count) + " people are ready to sort";
}

// Only whether memberHandleIDs is set decides the tag, not what it holds: a set but empty
// selection is still "Ostrel selected".
std::string KivWorkspaceModel::SavedListCard::tag() const {
    return list.memberHandleIDs ? "Ostrel selected" : "Live";
}

std::string KivWorkspaceModel::GroupCard::memberLine() const {
    std::vector<std::string> names;
    for (const auto &member : members)
        names.push_back(member.name);
    return KivWorkspaceModel::memberLine(names);
}

std::string KivWorkspaceModel::GroupCard::overflow() const { return overflowText(members.size()); }

std::string KivWorkspaceModel::overflowText(std::size_t members) {
    // Three members give an empty text and five give "+2". Returning early also keeps the unsigned
    // subtraction from wrapping round for fewer than three.
    if (members <= kBadgeLimit) return {};
    return "+" + std::to_string(members - kBadgeLimit);
}

std::string KivWorkspaceModel::MergeRow::title() const { return "Same person? " + proposal.displayLabel; }

std::string KivWorkspaceModel::MergeRow::detail() const {
    return "Your contact card for " + proposal.displayLabel +
           " spans two separate threads. Merging combines their history and memory; you can undo it later.";
}

void KivWorkspaceModel::setAppState(KivAppState *state) {
    // Setting the same state again must stop here, or each signal below would be connected twice
    // and every change would rebuild the page twice.
    if (m_state == state) return;
    // Drops every connection from the old state to this object, whatever the signal. Otherwise the
    // former state would go on triggering rebuilds after it was replaced.
    if (m_state) disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (m_state) {
        // Every input of the page but these two (decisions, threads, names, work, the clock) ends
        // in derivedViewsChanged, once per change.
        connect(m_state, &KivAppState::derivedViewsChanged, this, &KivWorkspaceModel::recompute);
        // recompute() does not touch the merge rows, so after the first fill below this signal is
        // what keeps them current.
        connect(m_state, &KivAppState::mergeProposalsChanged, this, &KivWorkspaceModel::recomputeMergeRows);
        connect(m_state, &KivAppState::isFillingStarterListsChanged, this, &KivWorkspaceModel::updateFlags);
    }
    emit appStateChanged();
    // Run for a null state too: the builders then return no group, saved-list or merge rows, which
    // clears what the former state had left on the page.
    recompute();
    recomputeMergeRows();
}

void KivWorkspaceModel::recompute() {
    // Each section is replaced whole, and its model works out which rows differ. The flags come
    // last, so a handler of changed() already finds the new cards in place.
    m_liveCards.setCards(liveCardRows());
    m_savedListCards.setCards(savedListRows());
    const auto filed = partition(); // one pass for the group cards and the unsorted strip
    m_groupCards.setCards(groupCardRows(filed));
    m_ungrouped.setPeople(ungroupedPeople(filed));
    updateFlags();
}

void KivWorkspaceModel::recomputeMergeRows() { m_mergeRows.setCards(mergeRows()); }

void KivWorkspaceModel::updateFlags() {
    // Without a state the defaults stand: no banner, an empty title and no manual row. With a
    // state, the manual row shows as long as the decisions hold no relationship group.
    Flags flags;
    if (m_state) {
        const auto suggestions = m_state->groupingSuggestions().size();
        flags = {suggestions > 0, q(suggestionTitle(suggestions)),
                 m_state->dispositions().relationshipGroups.empty(), m_state->isFillingStarterLists()};
    }
    // All the flag properties share the one changed() signal, so a single differing field makes
    // the page read them all again. Leaving early on equal flags avoids that for the many rebuilds
    // that touch only cards.
    if (flags == m_flags) return;
    m_flags = std::move(flags);
    emit changed();
}

// The result points into the kept relationships and copies nobody, so use it at once and do not
// hold it across a change of the state. A group without people gets no key in the map, which is
// why readers look it up with find().
KivWorkspaceModel::Partition KivWorkspaceModel::partition() const {
    Partition out;
    if (!m_state) return out;
    // The kept entries name each person's list: no lookup in the decisions per person.
    const auto &kept = lumora::KivRelationshipCache::of(*m_state);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const auto &group = kept.entry(i).group;
        if (group)
            out.members[*group].push_back(&kept.person(i));
        else
            out.ungrouped.push_back(&kept.person(i));
    }
    return out;
}

std::int64_t KivWorkspaceModel::needsYouCount() const {
    // The distinct handles of the visible work: the kept work by handle.
    return m_state ? static_cast<std::int64_t>(lumora::KivRelationshipCache::of(*m_state).openWork().size())
                   : 0;
}

// What the page calls personal is a muted entry; membership in a group plays no part in this
// count.
std::int64_t KivWorkspaceModel::personalCount() const {
    if (!m_state) return 0;
    const auto &people = lumora::KivRelationshipCache::of(*m_state).people;
    return std::count_if(people.begin(), people.end(),
                         [](const auto &person) { return person->entry.muted; });
}

std::vector<KivWorkspaceModel::LiveCard> KivWorkspaceModel::liveCards() const {
    const auto quiet = m_state ? static_cast<std::int64_t>(lumora::KivRelationshipCache::quietCount(
                                     *m_state, lumora::KivRelationshipCache::of(*m_state)))
                               : 0;
    // The title is also the key of these rows in m_liveCards, so the three titles must stay
    // distinct. All three cards are returned even without a state, each with a count of 0.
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
    // A copy, so that sorting and moving from it leave the state's own saved lists untouched.
    auto lists = m_state->dispositions().savedSmartLists;
    // Oldest first; the stable sort keeps lists with equal creation times in their saved order, so
    // cards do not swap places between rebuilds.
    std::stable_sort(lists.begin(), lists.end(),
                     [](const auto &a, const auto &b) { return a.createdAt < b.createdAt; });
    for (auto &list : lists) {
        // Counted before the list is moved into its card on the next line, since matching still
        // needs the list's contents.
        const auto count = static_cast<std::int64_t>(lumora::KivSmartListMatch::count(*m_state, list));
        cards.push_back({std::move(list), count});
    }
    return cards;
}

// Copies each member's whole record for C++ callers; the page's own rows come from
// groupCardRows(), which works on the pointers instead.
std::vector<KivWorkspaceModel::GroupCard> KivWorkspaceModel::groupCards() const {
    std::vector<GroupCard> cards;
    if (!m_state) return cards;
    // The state's members(in:) for every group, in one pass.
    const auto filed = partition();
    for (auto &group : m_state->relationshipGroups()) {
        std::vector<Relationship> members;
        // A group nobody is filed in is not in the map; it still gets a card, with no members.
        if (const auto found = filed.members.find(group.id); found != filed.members.end())
            for (const auto *member : found->second)
                members.push_back(*member);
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
        // The filter leaves as its raw word, the form that openPeopleView() turns back into a
        // filter.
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

QVariantList KivWorkspaceModel::groupCardRows() const { return groupCardRows(partition()); }

// From the members' places in the kept relationships: a card reads its first names and its count,
// so no member is copied.
QVariantList KivWorkspaceModel::groupCardRows(const Partition &filed) const {
    QVariantList rows;
    if (!m_state) return rows;
    // Stands in for a group with no entry in the map. It lives outside the loop so that members
    // can refer to either vector without copying it.
    const std::vector<const Relationship *> none;
    for (const auto &group : m_state->relationshipGroups()) {
        const auto found = filed.members.find(group.id);
        const auto &members = found == filed.members.end() ? none : found->second;
        QVariantList badges;
        std::vector<std::string> names;
        // Badges and names stop at three, while the count and the overflow below use the full
        // size: five members give three badges, "+2" and "5 people".
        for (std::size_t i = 0; i < members.size() && i < kBadgeLimit; ++i) {
            const auto &member = *members[i];
            names.push_back(member.name);
            badges.append(
                QVariantMap{{"id", q(member.id)},
                            {"handleID", q(member.handleID)},
                            {"name", q(member.name)},
                            {"accessibleName", q(member.name) + QStringLiteral(", drag onto a list")}});
        }
        const auto count = q(countText(static_cast<std::int64_t>(members.size())));
        rows.append(QVariantMap{{"id", q(group.id)},
                                {"name", q(group.name)},
                                {"symbol", q(group.symbol)},
                                {"accent", q(std::string(lumora::rawValue(group.accent)))},
                                {"memberLine", q(memberLine(names))},
                                {"badges", badges},
                                {"overflow", q(overflowText(members.size()))},
                                {"countText", count},
                                {"accessibleName", q(group.name) + QStringLiteral(", ") + count}});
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

std::vector<KivUnsortedPeopleModel::Person> KivWorkspaceModel::ungroupedPeople() const {
    return ungroupedPeople(partition());
}

// The state's ungroupedRelationships(), without copying them all.
std::vector<KivUnsortedPeopleModel::Person> KivWorkspaceModel::ungroupedPeople(const Partition &filed) {
    std::vector<KivUnsortedPeopleModel::Person> people;
    people.reserve(filed.ungrouped.size());
    for (const auto *r : filed.ungrouped)
        people.push_back({r->id, r->handleID, r->name});
    return people;
}

void KivWorkspaceModel::openPeopleView(const QString &filterLabel) {
    if (!m_state) return;
    const auto filter = lumora::relationshipFilterFromRaw(filterLabel.toStdString());
    // An unknown word leaves both the filter and the tab as they were.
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
    // Only the first text is used and further ones are ignored. True means a text was handed to
    // the state, not that it was found to match a person.
    if (!m_state || texts.isEmpty()) return false;
    m_state->fileInGroup(texts.front().toStdString(), groupID.toStdString());
    return true;
}

// Returns a pointer into the state's own list, good only until that list changes. A result other
// than null also implies a state, so the callers use m_state without testing it again.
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
        // Copied as in acceptMerge(), so the argument does not depend on a list that the state may
        // alter during the call.
        const auto copy = *found;
        m_state->dismissMergeProposal(copy);
    }
}

void KivWorkspaceModel::draftTypes() {
    if (!m_state) return;
    m_state->proposeTypes();
    m_showingTypeProposals = true;
    // Writing the member from C++ does not notify by itself, as a write from QML would, so the
    // signal is sent by hand.
    emit sheetsChanged();
}
