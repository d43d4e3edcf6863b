#pragma once
// The People tab's rules without Qt: which person and group rows a search and scope keep, their
// order, the sections they fall into, and the texts a row shows. Worked out at each call from the
// state's kept summaries (KivRelationshipCache); rows point into them rather than copy.
//
// Main thread only (reads the state).
#include "LumoraKivApp/state/KivAppState.hpp"
#include "LumoraKivApp/state/KivRelationshipCache.hpp"

#include "Brevane/foundation/Date.hpp"
#include "Brevane/foundation/Line.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace lumora::KivContactsRows {

using Relationship = KivAppState::Relationship;
using Filter = KivAppState::RelationshipFilter;
using Kept = KivRelationshipCache::Kept;
// One group conversation as the tab shows it.
using GroupRowModel = KivRelationshipCache::Group;

inline constexpr double kThirtyDays = 2'592'000.0;

// A row's identity, as its id tells it, without making the id: it reads the handle in place.
struct RowKey {
    std::string_view handle;
    bool group = false;
    bool operator==(const RowKey &) const = default;
};

// One entry of the list: a person or a group, read from the state's kept summaries (held here, so
// a row outlives the next change).
class Row {
  public:
    Row(std::shared_ptr<const Kept> kept, std::size_t index, bool group)
        : m_kept(std::move(kept)), m_index(index), m_group(group) {}

    bool isGroup() const { return m_group; }
    // A person row's summary; group(): a group row's.
    const Relationship &person() const { return m_kept->person(m_index); }
    const GroupRowModel &group() const { return m_kept->groups()[m_index]; }

    std::string id() const; // "p-" or "g-" and the handle
    RowKey key() const { return {handleID(), m_group}; }
    const std::string &handleID() const;
    const std::string &name() const;
    std::int64_t openWork() const;
    brevane::Date lastActivity() const;
    bool lastFromMe() const;
    const std::string &preview() const;
    bool personal() const;                // muted
    const std::string *workTitle() const; // the first open work's title; null without
    // The kept rule (30 messages, 5 each way; or in a group): a person may still be established by
    // a fixed list or a memory note, which the state answers.
    bool establishedByCounts() const;
    // Both read the same summary of one kept state, so they show the same.
    bool sharesSummary(const Row &other) const {
        return m_kept == other.m_kept && m_index == other.m_index && m_group == other.m_group;
    }

  private:
    std::shared_ptr<const Kept> m_kept;
    std::size_t m_index = 0;
    bool m_group = false;
};

struct Section {
    std::string title;
    std::string detail;
    std::vector<Row> rows;
};

using SortKey = std::tuple<int, std::int64_t, double>;

// The search text trimmed and lower-cased; empty means no search.
std::string query(const std::string &search);
std::vector<GroupRowModel> groupModels(const KivAppState &state, brevane::Date now);
// Every person and group the kept summaries hold, in the list's order for one scope. Sorting is
// what a search costs most, and a search never changes the order, only which rows stay: a caller
// that keeps one (the page's model) sorts once per change of the summaries or the scope, and a
// keystroke only picks out the rows it keeps. A decision that leaves everyone in place in the
// summaries (kept personal, filed in a list) moves only the rows it decided again.
struct Order {
    std::shared_ptr<const Kept> kept;
    Filter filter = Filter::all;
    std::vector<std::pair<std::size_t, bool>> entries; // an index into kept's people or groups; group
    std::vector<std::size_t> groupRank;                // each group's place among the group rows
};
// The rows the state's search and scope keep, in order. `order`: reused while it was made for the
// same summaries and scope, else made again; without one the order is made for this call.
std::vector<Row> rows(const KivAppState &state, brevane::Date now, Order *order = nullptr);
// Cuts `rows` (as rows() made them) into the sections of the state's search and scope.
std::vector<Section> sections(const KivAppState &state, std::vector<Row> rows, brevane::Date now);
SortKey sortKey(const Row &row);
bool rowIsMuted(const KivAppState &state, const Row &row);

// Texts. `locale` empty: ICU's default.
std::string integerText(std::int64_t value, const std::string &locale = {});
std::string touchedChange(const KivAppState::RelationshipOverview &overview, const std::string &locale = {});
std::string cleanedPreview(const std::string &text); // one line, "Attachment" when empty
std::string headline(const Row &row);
std::string statusText(const Row &row);
bool statusIsAccent(const Row &row);
// The second line of a person row's identity: the primary group's name.
std::string groupLine(const KivAppState &state, const Row &row);
// "Brief me on <name>: ..." as the menu asks it.
brevane::text::Line briefQuestion(const std::string &name);

} // namespace lumora::KivContactsRows

template <> struct std::hash<lumora::KivContactsRows::RowKey> {
    std::size_t operator()(const lumora::KivContactsRows::RowKey &key) const noexcept {
        return std::hash<std::string_view>{}(key.handle) ^ static_cast<std::size_t>(key.group);
    }
};
