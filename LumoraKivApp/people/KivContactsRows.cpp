/*
 * Decides which people and groups a search and scope leave on the People tab, sorts them into one
 * list, cuts that list into sections and words the texts of a row. rows() comes first: it takes
 * the shared summaries, brings a caller's Order up to date by moving a few entries or sorting
 * anew, then picks out the rows that stay. sections() takes those rows over and relies on their
 * order. Rows and the Order hold indexes into one Kept and share its ownership, so an index means
 * something only together with the Kept it came from.
 */
#include "LumoraKivApp/people/KivContactsRows.hpp"

#include "Brevane/foundation/Text.hpp"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace lumora::KivContactsRows {

namespace {

// Decides the scope for one group row; people go through KivRelationshipCache::matching() instead.
// Muted rows stay out of Needs you, however much is open, and out of Quiet. Quiet compares
// strictly, so a row last active exactly 30 days ago is not quiet yet.
bool keptByFilter(Filter filter, std::int64_t openWork, bool personal, brevane::Date last, bool established,
                  brevane::Date now) {
    switch (filter) {
    case Filter::all:
    case Filter::groups:
        return true;
    case Filter::needsYou:
        return openWork > 0 && !personal;
    case Filter::quiet:
        return openWork == 0 && !personal && last < now.adding(-kThirtyDays) && established;
    case Filter::personal:
        return personal;
    }
    return true;
}

// Group rows: unmuted first, most open work, newest.
bool groupBefore(const GroupRowModel &a, const GroupRowModel &b) {
    if (a.muted != b.muted) return !a.muted;
    if (a.outstanding != b.outstanding) return a.outstanding > b.outstanding;
    return a.lastAt > b.lastAt;
}

// Positions in `kept.groups()` of the group rows the search and scope keep, in group-row order.
std::vector<std::size_t> groupOrder(const KivAppState &state, const Kept &kept, brevane::Date now) {
    const std::string q = query(state.relationshipSearch());
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < kept.groups().size(); ++i) {
        const auto &group = kept.groups()[i];
        if (!q.empty() && group.lowerName.find(q) == std::string::npos &&
            group.lowerPreview.find(q) == std::string::npos)
            continue;
        if (keptByFilter(state.relationshipFilter(), group.outstanding, group.muted, group.lastAt,
                         group.isEstablished, now))
            order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&kept](std::size_t a, std::size_t b) {
        return groupBefore(kept.groups()[a], kept.groups()[b]);
    });
    return order;
}

// The list's order: by sortKey; ties keep the order relationships() gives people (by totals
// within the same newest message, except in Personal), people before groups, and the group order.
// Every key differs in its last two fields.
using Key = std::tuple<int, std::int64_t, double, int, std::int64_t, std::size_t>;

// Tuples compare field by field with the smaller first, so figures where more or newer should lead
// are negated: 3 open loops give -3 and come before 1, which gives -1. In Personal the total is
// left at 0, and people alike in the fields before it fall back to their index.
Key personKey(const Kept &kept, std::size_t i, Filter filter) {
    return {kept.entry(i).muted ? 1 : 0,
            -kept.loops(i),
            -kept.lastAt(i).unixSeconds(),
            0,
            filter == Filter::personal ? 0 : -kept.total(i),
            i};
}

// The fourth field, 1 here and 0 for people, puts a person before a group that matches in the
// first three. The last is the group's rank, not its index, so a key must be turned back through
// the group order to find the model.
Key groupKey(const Kept &kept, std::size_t g, std::size_t rank) {
    const auto &group = kept.groups()[g];
    return {group.muted ? 1 : 0, -group.outstanding, -group.lastAt.unixSeconds(), 1, 0, rank};
}

// One sort over both kinds; `rank` takes each group's place in the group order.
std::vector<std::pair<std::size_t, bool>> sortAll(const Kept &kept, Filter filter,
                                                  std::vector<std::size_t> &rank) {
    std::vector<std::size_t> groups(kept.groups().size());
    for (std::size_t i = 0; i < groups.size(); ++i)
        groups[i] = i;
    std::stable_sort(groups.begin(), groups.end(), [&kept](std::size_t a, std::size_t b) {
        return groupBefore(kept.groups()[a], kept.groups()[b]);
    });
    rank.assign(groups.size(), 0);
    // Three runs that mostly come in this order already (the kept people, those of them on
    // Personal, the group order): each is sorted only where it is not, then they are merged.
    // Every key differs, so the result is that of one sort of everyone, at a walk's cost.
    std::vector<Key> people, personal, groupKeys;
    people.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        (kept.entry(i).muted ? personal : people).push_back(personKey(kept, i, filter));
    groupKeys.reserve(groups.size());
    for (std::size_t at = 0; at < groups.size(); ++at) {
        // `rank` is the inverse of `groups`: if groups is {2, 0, 1}, then rank[2] = 0, rank[0] = 1
        // and rank[1] = 2. reorder() needs it to rebuild a group's key from its index.
        rank[groups[at]] = at;
        groupKeys.push_back(groupKey(kept, groups[at], at));
    }
    for (auto *run : {&people, &personal, &groupKeys})
        if (!std::is_sorted(run->begin(), run->end())) std::sort(run->begin(), run->end());
    std::vector<Key> both;
    both.reserve(people.size() + personal.size());
    std::merge(people.begin(), people.end(), personal.begin(), personal.end(), std::back_inserter(both));
    std::vector<Key> keys;
    keys.reserve(both.size() + groupKeys.size());
    std::merge(both.begin(), both.end(), groupKeys.begin(), groupKeys.end(), std::back_inserter(keys));
    std::vector<std::pair<std::size_t, bool>> out;
    out.reserve(keys.size());
    for (const auto &key : keys) {
        const bool group = std::get<3>(key) == 1;
        out.emplace_back(group ? groups[std::get<5>(key)] : std::get<5>(key), group);
    }
    return out;
}

// Brings `order` from the Kept it was made for to `kept`, updated from it with every row in its
// place: the rows decided again leave by their old keys and come back by their new ones. False
// when the order does not hold what it should (then it is made anew).
bool reorder(Order &order, const std::shared_ptr<const Kept> &kept) {
    // `was` refers into the Kept that the order owns, so order.kept may only be replaced once the
    // old keys have been read.
    const Kept &was = *order.kept;
    if (was.size() != kept->size() || was.groups().size() != kept->groups().size()) return false;
    auto &entries = order.entries;
    // Binary search over entries that hold no keys: each key compared is built from `in`, which
    // must be the summaries the entries are sorted by at that moment. Group ranks are taken from
    // the order as they were made, so this works only for an update that leaves the groups as they
    // are.
    const auto placed = [&](const Kept &in, const Key &key) {
        return std::lower_bound(entries.begin(), entries.end(), key, [&](const auto &entry, const Key &k) {
            const Key at = entry.second ? groupKey(in, entry.first, order.groupRank[entry.first])
                                        : personKey(in, entry.first, order.filter);
            return at < k;
        });
    };
    // All the old entries go before any new one comes in. With one still at its old place, a
    // search by the new keys would meet a row that is out of order and could land wrong.
    for (const std::size_t i : kept->redecided) {
        const auto at = placed(was, personKey(was, i, order.filter));
        // Some entries may be gone by now; the caller then throws the order away and sorts anew,
        // so a half-changed one is not used.
        if (at == entries.end() || *at != std::pair{i, false}) return false;
        entries.erase(at);
    }
    // The rest read the same in both: an update shares every summary it did not decide again.
    for (const std::size_t i : kept->redecided)
        entries.insert(placed(*kept, personKey(*kept, i, order.filter)), {i, false});
    order.kept = kept;
    return true;
}

} // namespace

std::string Row::id() const { return (isGroup() ? "g-" : "p-") + handleID(); }

const std::string &Row::handleID() const { return isGroup() ? group().handleID : m_kept->handle(m_index); }

const std::string &Row::name() const { return isGroup() ? group().name : person().name; }

std::int64_t Row::openWork() const { return isGroup() ? group().outstanding : m_kept->loops(m_index); }

brevane::Date Row::lastActivity() const { return isGroup() ? group().lastAt : m_kept->lastAt(m_index); }

bool Row::lastFromMe() const {
    return isGroup() ? group().lastMessageIsFromMe : person().lastMessageIsFromMe;
}

const std::string &Row::preview() const {
    return isGroup() ? group().lastMessagePreview : person().lastMessagePreview;
}

bool Row::personal() const { return isGroup() ? group().muted : m_kept->entry(m_index).muted; }

const std::string *Row::workTitle() const {
    if (isGroup()) return group().nextMove ? &*group().nextMove : nullptr;
    const auto &work = m_kept->entry(m_index).work;
    return work ? &work->firstTitle : nullptr;
}

bool Row::establishedByCounts() const {
    return isGroup() ? group().isEstablished : m_kept->entry(m_index).established;
}

std::string query(const std::string &search) { return brevane::text::lower(brevane::text::trim(search)); }

std::vector<GroupRowModel> groupModels(const KivAppState &state, brevane::Date now) {
    const auto &kept = KivRelationshipCache::of(state);
    std::vector<GroupRowModel> models;
    for (const std::size_t i : groupOrder(state, kept, now))
        models.push_back(kept.groups()[i]);
    return models;
}

std::vector<Row> rows(const KivAppState &state, brevane::Date now, Order *order) {
    const auto kept = KivRelationshipCache::shared(state);
    const Filter filter = state.relationshipFilter();
    const auto groups = groupOrder(state, *kept, now);
    std::vector<Row> out;
    if (filter == Filter::groups) {
        out.reserve(groups.size());
        for (const std::size_t i : groups)
            out.emplace_back(kept, i, true);
        return out;
    }
    Order made;
    Order &sorted = order ? *order : made;
    // Comparing pointers is enough: the order owns its Kept, so a newer one cannot sit at the same
    // address.
    if (sorted.kept != kept || sorted.filter != filter || sorted.entries.empty()) {
        // Moving rows is tried only when `kept` was updated directly from the order's own Kept; if
        // another came between, everything is sorted again. The test of sorted.kept comes first
        // because an expired updatedFrom locks to null, which would equal the null of an order not
        // made yet.
        const bool reordered = sorted.kept && sorted.filter == filter && !sorted.entries.empty() &&
                               kept->updatedFrom.lock() == sorted.kept && reorder(sorted, kept);
        if (!reordered) {
            sorted = {kept, filter, {}, {}};
            sorted.entries = sortAll(*kept, filter, sorted.groupRank);
        }
    }
    // Kept in the sorted order: the people the search and scope keep, and the groups.
    std::vector<bool> person(kept->size());
    std::vector<bool> group(kept->groups().size());
    const auto people = KivRelationshipCache::matching(state, *kept);
    for (const std::size_t i : people)
        person[i] = true;
    for (const std::size_t i : groups)
        group[i] = true;
    out.reserve(people.size() + groups.size());
    for (const auto &[index, isGroup] : sorted.entries)
        if (isGroup ? group[index] : person[index]) out.emplace_back(kept, index, isGroup);
    return out;
}

std::vector<Section> sections(const KivAppState &state, std::vector<Row> rows, brevane::Date now) {
    std::vector<Section> out;
    const auto single = [&](std::string title, std::string detail) {
        if (!rows.empty()) out.push_back({std::move(title), std::move(detail), std::move(rows)});
        return out;
    };
    // A search wins over the scope: its hits stay in one section even under All.
    if (!query(state.relationshipSearch()).empty())
        return single("Search results", "Matching people, groups, and recent messages");
    switch (state.relationshipFilter()) {
    case Filter::groups:
        return single("Group conversations", "Shared threads in your relationship map");
    case Filter::needsYou:
        return single("Needs you", "An ask, promise, or decision is still open");
    case Filter::quiet:
        return single("Quiet", "Established relationships inactive for at least 30 days");
    case Filter::personal:
        return single("Personal", "Visible, but never treated as work");
    case Filter::all:
        break;
    }
    // The loop below addresses these by position, so their order here, which is also the order
    // shown, must match the indexes.
    std::vector<Section> split{{"Needs you", "Open work, ranked by urgency", {}},
                               {"In motion", "Active in the last 30 days", {}},
                               {"Quiet", "No current obligation", {}},
                               {"Personal", "Visible, but never treated as work", {}}};
    // The cut is inclusive: activity exactly 30 days ago is still In motion, in line with the
    // strict test of the Quiet scope.
    const brevane::Date cut30 = now.adding(-kThirtyDays);
    // The first test that holds decides: a muted row with 2 open loops goes to Personal, not Needs
    // you. A row with no open work, silent for 40 days and neither established nor listed or noted
    // falls through all four and is left out, so the sections can hold fewer rows than were passed
    // in. Rows keep their order within a section.
    for (auto &row : rows) {
        if (row.personal())
            split[3].rows.push_back(std::move(row));
        else if (row.openWork() > 0)
            split[0].rows.push_back(std::move(row));
        else if (row.lastActivity() >= cut30)
            split[1].rows.push_back(std::move(row));
        else if (row.establishedByCounts() || (!row.isGroup() && state.isListedOrNoted(row.handleID())))
            split[2].rows.push_back(std::move(row));
    }
    for (auto &section : split)
        if (!section.rows.empty()) out.push_back(std::move(section));
    return out;
}

// The same first three fields as personKey() and groupKey(), with the smaller first; a change to
// one must be made in all.
SortKey sortKey(const Row &row) {
    return {row.personal() ? 1 : 0, -row.openWork(), -row.lastActivity().unixSeconds()};
}

bool rowIsMuted(const KivAppState &state, const Row &row) {
    return state.dispositions().mutedHandles.contains(row.handleID());
}

std::string integerText(std::int64_t value, const std::string &locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    const std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(where, status));
    if (U_FAILURE(status) || !format) return std::to_string(value);
    icu::UnicodeString out;
    format->format(static_cast<int64_t>(value), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

// 12 now against 15 before gives d = -3 and "3 fewer than prior 30"; the sign is dropped because
// the words carry it. 15 against 12 gives "+3 vs previous 30 days".
std::string touchedChange(const KivAppState::RelationshipOverview &overview, const std::string &locale) {
    const std::int64_t d = overview.touchedLast30Days - overview.touchedPrevious30Days;
    if (d == 0) return "Same as previous 30 days";
    if (d < 0) return integerText(-d, locale) + " fewer than prior 30";
    return "+" + integerText(d, locale) + " vs previous 30 days";
}

std::string cleanedPreview(const std::string &text) {
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    line = brevane::text::trim(line);
    return line.empty() ? "Attachment" : line;
}

std::string headline(const Row &row) {
    const auto *title = row.workTitle();
    return title ? *title : cleanedPreview(row.preview());
}

// Personal is tested first, so a muted row does not tell of its open work. With nothing open the
// text says who wrote last.
std::string statusText(const Row &row) {
    if (row.personal()) return "Personal";
    const std::int64_t count = row.openWork();
    if (count == 1) return "1 open loop";
    if (count > 1) return std::to_string(count) + " open loops";
    return row.lastFromMe() ? "Last from you" : "Last from them";
}

bool statusIsAccent(const Row &row) { return !row.personal() && row.openWork() > 0; }

std::string groupLine(const KivAppState &state, const Row &row) {
    if (row.isGroup()) return "Group conversation";
    const auto group = state.group(row.handleID());
    return group ? group->name : "Individual relationship";
}

brevane::text::Line briefQuestion(const std::string &name) {
    return brevane::text::Line::compose(
        "Brief me on “{}”: where things stand, what's open, and what needs me next.",
        {brevane::text::Outside{name}});
}

} // namespace lumora::KivContactsRows
