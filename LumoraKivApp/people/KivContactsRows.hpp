#pragma once
// The People tab's rules without Qt: which person and group rows a search and scope keep, their
// order, the sections they fall into, and the texts a row shows. Everything is worked out from
// the state at the moment of the call; nothing is kept.
//
// Main thread only (reads the state).
#include "LumoraKivApp/state/KivAppState.hpp"

#include "Brevane/foundation/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace lumora::KivContactsRows {

using Relationship = KivAppState::Relationship;
using Filter = KivAppState::RelationshipFilter;

// Last activity of a group without messages: before anything real.
inline constexpr brevane::Date kDistantPast{-63'113'904'000.0};
inline constexpr double kThirtyDays = 2'592'000.0;

// One group conversation as the tab shows it.
struct GroupRowModel {
    std::string handleID;
    std::string name;
    brevane::Date lastAt = kDistantPast;
    std::int64_t outstanding = 0;
    bool lastMessageIsFromMe = false;
    std::string lastMessagePreview; // as stored, uncleaned
    std::optional<std::string> nextMove;
    bool isEstablished = false;
};

// One entry of the list: a person or a group, with the facts sorting and sectioning read.
struct Row {
    std::variant<Relationship, GroupRowModel> value;
    bool personal = false;
    bool established = false;
    std::optional<std::string> workTitle; // the first open work's title

    bool isGroup() const { return std::holds_alternative<GroupRowModel>(value); }
    std::string id() const; // "p-" or "g-" and the handle
    const std::string &handleID() const;
    const std::string &name() const;
    std::int64_t openWork() const;
    brevane::Date lastActivity() const;
    bool lastFromMe() const;
    const std::string &preview() const;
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
std::vector<Row> rows(const KivAppState &state, brevane::Date now);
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
std::string briefQuestion(const std::string &name);

} // namespace lumora::KivContactsRows
