#include "LumoraKivApp/people/KivContactsRows.hpp"

#include "LumoraKivApp/state/KivRelationshipCache.hpp"

#include "Brevane/foundation/Text.hpp"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace lumora::KivContactsRows {

namespace {

using OpenWork = KivRelationshipCache::OpenWork;

bool contains(const std::string &text, const std::string &lowerQuery) {
    return brevane::text::lower(text).find(lowerQuery) != std::string::npos;
}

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

std::vector<GroupRowModel> buildGroups(const KivAppState &state, brevane::Date now,
                                       const std::unordered_map<std::string, OpenWork> &work) {
    const std::string q = query(state.relationshipSearch());
    const auto &muted = state.dispositions().mutedHandles;
    const auto &names = state.names();
    std::vector<GroupRowModel> models;
    for (const auto &thread : state.groupThreadList()) {
        GroupRowModel model;
        model.handleID = thread.handleID;
        if (const auto named = names.find(thread.handleID); named != names.end())
            model.name = named->second;
        else
            model.name = thread.displayName.value_or("Group chat");
        const brevane::RawMessage *last = thread.messages.empty() ? nullptr : &thread.messages.back();
        model.lastMessagePreview = last ? last->text : std::string();
        if (!q.empty() && !contains(model.name, q) && !contains(model.lastMessagePreview, q)) continue;
        const bool personal = muted.contains(model.handleID);
        if (const auto found = work.find(model.handleID); found != work.end()) {
            model.outstanding = found->second.count;
            model.nextMove = found->second.firstTitle;
        }
        const auto sent = std::count_if(thread.messages.begin(), thread.messages.end(),
                                        [](const auto &m) { return m.isFromMe; });
        const auto total = static_cast<std::int64_t>(thread.messages.size());
        model.isEstablished = total >= 30 && sent >= 5 && total - sent >= 5;
        model.lastAt = last ? last->date : kDistantPast;
        model.lastMessageIsFromMe = last && last->isFromMe;
        if (!keptByFilter(state.relationshipFilter(), model.outstanding, personal, model.lastAt,
                          model.isEstablished, now))
            continue;
        models.push_back(std::move(model));
    }
    std::stable_sort(models.begin(), models.end(), [&muted](const GroupRowModel &a, const GroupRowModel &b) {
        const bool pa = muted.contains(a.handleID), pb = muted.contains(b.handleID);
        if (pa != pb) return !pa;
        if (a.outstanding != b.outstanding) return a.outstanding > b.outstanding;
        return a.lastAt > b.lastAt;
    });
    return models;
}

} // namespace

std::string Row::id() const { return (isGroup() ? "g-" : "p-") + handleID(); }

const std::string &Row::handleID() const {
    return isGroup() ? std::get<GroupRowModel>(value).handleID : std::get<Relationship>(value).handleID;
}

const std::string &Row::name() const {
    return isGroup() ? std::get<GroupRowModel>(value).name : std::get<Relationship>(value).name;
}

std::int64_t Row::openWork() const {
    return isGroup() ? std::get<GroupRowModel>(value).outstanding
                     : std::get<Relationship>(value).openLoopCount;
}

brevane::Date Row::lastActivity() const {
    return isGroup() ? std::get<GroupRowModel>(value).lastAt : std::get<Relationship>(value).lastMessageAt;
}

bool Row::lastFromMe() const {
    return isGroup() ? std::get<GroupRowModel>(value).lastMessageIsFromMe
                     : std::get<Relationship>(value).lastMessageIsFromMe;
}

const std::string &Row::preview() const {
    return isGroup() ? std::get<GroupRowModel>(value).lastMessagePreview
                     : std::get<Relationship>(value).lastMessagePreview;
}

std::string query(const std::string &search) { return brevane::text::lower(brevane::text::trim(search)); }

std::vector<GroupRowModel> groupModels(const KivAppState &state, brevane::Date now) {
    return buildGroups(state, now, KivRelationshipCache::of(state).openWork);
}

std::vector<Row> rows(const KivAppState &state, brevane::Date now) {
    const auto &work = KivRelationshipCache::of(state).openWork;
    const auto &muted = state.dispositions().mutedHandles;
    std::vector<Row> out;
    const bool groupsOnly = state.relationshipFilter() == Filter::groups;
    if (!groupsOnly) {
        for (auto &relationship : state.relationships()) {
            Row row{std::move(relationship), false, false, std::nullopt};
            const auto &handle = std::get<Relationship>(row.value).handleID;
            row.personal = muted.contains(handle);
            if (const auto found = work.find(handle); found != work.end())
                row.workTitle = found->second.firstTitle;
            out.push_back(std::move(row));
        }
    }
    for (auto &model : buildGroups(state, now, work)) {
        Row row{std::move(model), false, false, std::nullopt};
        const auto &group = std::get<GroupRowModel>(row.value);
        row.personal = muted.contains(group.handleID);
        row.established = group.isEstablished;
        row.workTitle = group.nextMove;
        out.push_back(std::move(row));
    }
    if (groupsOnly) return out;
    // Keys computed once: the comparison runs n log n times over thousands of rows.
    std::vector<std::pair<SortKey, std::size_t>> keys;
    keys.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        keys.emplace_back(sortKey(out[i]), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<Row> sorted;
    sorted.reserve(out.size());
    for (const auto &key : keys)
        sorted.push_back(std::move(out[key.second]));
    return sorted;
}

std::vector<Section> sections(const KivAppState &state, std::vector<Row> rows, brevane::Date now) {
    std::vector<Section> out;
    const auto single = [&](std::string title, std::string detail) {
        if (!rows.empty()) out.push_back({std::move(title), std::move(detail), std::move(rows)});
        return out;
    };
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
    std::vector<Section> split{{"Needs you", "Open work, ranked by urgency", {}},
                               {"In motion", "Active in the last 30 days", {}},
                               {"Quiet", "No current obligation", {}},
                               {"Personal", "Visible, but never treated as work", {}}};
    const brevane::Date cut30 = now.adding(-kThirtyDays);
    for (auto &row : rows) {
        if (row.personal)
            split[3].rows.push_back(std::move(row));
        else if (row.openWork() > 0)
            split[0].rows.push_back(std::move(row));
        else if (row.lastActivity() >= cut30)
            split[1].rows.push_back(std::move(row));
        else if (row.isGroup() ? row.established
                               : state.isEstablishedRelationship(std::get<Relationship>(row.value)))
            split[2].rows.push_back(std::move(row));
    }
    for (auto &section : split)
        if (!section.rows.empty()) out.push_back(std::move(section));
    return out;
}

SortKey sortKey(const Row &row) {
    return {row.personal ? 1 : 0, -row.openWork(), -row.lastActivity().unixSeconds()};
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
    return row.workTitle ? *row.workTitle : cleanedPreview(row.preview());
}

std::string statusText(const Row &row) {
    if (row.personal) return "Personal";
    const std::int64_t count = row.openWork();
    if (count == 1) return "1 open loop";
    if (count > 1) return std::to_string(count) + " open loops";
    return row.lastFromMe() ? "Last from you" : "Last from them";
}

bool statusIsAccent(const Row &row) { return !row.personal && row.openWork() > 0; }

std::string groupLine(const KivAppState &state, const Row &row) {
    if (row.isGroup()) return "Group conversation";
    const auto group = state.group(row.handleID());
    return group ? group->name : "Individual relationship";
}

std::string briefQuestion(const std::string &name) {
    return "Brief me on " + name + ": where things stand, what's open, " + "and what needs me next.";
}

} // namespace lumora::KivContactsRows
