// The list tools: reading the user's relationship types and saved lists, creating a saved list
// when the user asked for one, and moving a person onto or off a list.
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace {

using Engine = KivRelationshipAgentEngine;
using brevane::text::Line;
using brevane::text::ModelWords;
using brevane::text::Ours;
using brevane::text::Outside;
using lumora::KivRelationshipGroup;
using lumora::KivSavedSmartList;

// The status is a short line on what happened; the content is the fuller text, which also tells
// the model what it may claim or should do next.
Engine::ToolExecution result(Line status, Line content) {
    return Engine::ToolExecution::of(std::move(status), std::move(content));
}

// Lowercasing and then NFC make "CAFÉ" equal "café" whether the accent is one code point or a
// letter plus a combining mark. Spaces are not trimmed here, so callers trim the model's name
// first. Partial names do not match.
bool sameListName(std::string_view a, std::string_view b) {
    return brevane::text::nfc(brevane::text::lower(a)) == brevane::text::nfc(brevane::text::lower(b));
}

// Returns a sorted copy, oldest first, with ties kept in stored order. A lookup that takes the
// first match therefore picks the oldest of several lists with the same name.
std::vector<KivSavedSmartList> savedLists(const KivAppState &state) {
    auto lists = state.dispositions().savedSmartLists;
    std::stable_sort(lists.begin(), lists.end(),
                     [](const auto &a, const auto &b) { return a.createdAt < b.createdAt; });
    return lists;
}

// Relationship types come first, then saved lists by age. Each name goes through nameValue with
// its namedBy, so who worded it is carried into the text. With no lists the result is empty, so
// listMemberships checks for that case first.
Line allListNames(const KivAppState &state) {
    std::vector<Line> names;
    for (const auto &group : state.relationshipGroups())
        names.push_back(Line::part(lumora::nameValue(group.name, group.namedBy)));
    for (const auto &list : savedLists(state))
        names.push_back(Line::part(lumora::nameValue(list.name, list.namedBy)));
    return Line::join(names, ", ");
}

// The stored handles that belong to a current relationship, named after the first one found.
std::vector<Line> memberNames(const std::vector<std::string> &handles,
                              const std::vector<Engine::Relationship> &all) {
    std::vector<Line> names;
    for (const auto &handle : handles) {
        const auto it =
            std::find_if(all.begin(), all.end(), [&](const auto &r) { return r.handleID == handle; });
        // A handle with no current relationship is skipped, so the result can be shorter than the
        // stored member list. The counts shown to the model are of people who can still be named.
        if (it != all.end()) names.push_back(Line::outside(it->name));
    }
    return names;
}

// Two names give "2: Ana, Ben", and none gives "0: empty", so an empty list reads as a known fact
// and not as missing text.
Line countedNames(const std::vector<Line> &names) {
    return Line::compose(Ours{std::to_string(names.size())}, ": {}",
                         {names.empty() ? Line::compose("empty") : Line::join(names, ", ")});
}

} // namespace

// Both the word "list" and one of the five verbs must appear, in any order and as plain substrings
// of the lowercased text. "Save these people as a list" passes; "Who is on my list?" has no such
// verb and fails.
bool Engine::explicitlyRequestsSmartList(std::string_view text) {
    const std::string lowered = brevane::text::lower(text);
    if (lowered.find("list") == std::string::npos) return false;
    constexpr std::array<std::string_view, 5> kWords{"create", "make", "build", "save", "add"};
    return std::any_of(kWords.begin(), kWords.end(),
                       [&](std::string_view w) { return lowered.find(w) != std::string::npos; });
}

Engine::ToolExecution Engine::listMemberships(const ToolCall &call, const KivAppState &state) {
    // A missing or blank name becomes an empty filter, which matches everything.
    const std::string filter = brevane::text::trim(call.name.value_or(""));
    const auto matches = [&](const std::string &name) {
        return filter.empty() || sameListName(name, filter);
    };
    const auto all = state.allRelationships();
    const auto groups = state.relationshipGroups();
    const auto lists = savedLists(state);
    std::vector<Line> lines;
    for (const auto &group : groups) {
        if (!matches(group.name)) continue;
        std::vector<Line> names;
        for (const auto &member : state.members(group))
            names.push_back(Line::outside(member.name));
        // A type called Friends with two members reads: “Friends” — relationship type, 2: Ana,
        // Ben.
        lines.push_back(Line::compose("“{}” — relationship type, {}",
                                      {lumora::nameValue(group.name, group.namedBy), countedNames(names)}));
    }
    for (const auto &list : lists) {
        if (!matches(list.name)) continue;
        // An absent member vector marks a live list. A present but empty one is a hand-picked list
        // with nobody on it and takes the other branch, which shows "0: empty".
        if (!list.memberHandleIDs)
            lines.push_back(
                Line::compose("“{}” — live list defined by its query; it takes no manual members.",
                              {lumora::nameValue(list.name, list.namedBy)}));
        else
            lines.push_back(Line::compose("“{}” — saved list, {}",
                                          {lumora::nameValue(list.name, list.namedBy),
                                           countedNames(memberNames(*list.memberHandleIDs, all))}));
    }
    if (!lines.empty()) {
        if (filter.empty()) return result(Line::compose("Read the lists"), Line::join(lines, "\n"));
        return result(Line::compose("Read {}", {ModelWords{filter}}), Line::join(lines, "\n"));
    }
    // No line was produced. With an empty filter that can only mean there are no lists at all, as
    // every list would have matched. With a filter, the model is given the real names to copy,
    // unless there are none to offer.
    const Line content = groups.empty() && lists.empty()
                             ? Line::compose("There are no relationship types or saved lists yet.")
                             : Line::compose("No list matches \"{}\". These exist, use one verbatim: {}.",
                                             {ModelWords{filter}, allListNames(state)});
    if (filter.empty()) return result(Line::compose("No lists yet"), content);
    return result(Line::compose("No list named {}", {ModelWords{filter}}), content);
}

// Everything that can refuse the request is checked before the state is touched, in this order:
// the user's wording, the name and definition, then the people. Each refusal says plainly that
// nothing was created.
Engine::ToolExecution Engine::createSmartList(const ToolCall &call, KivAppState &state,
                                              const std::string &userQuery, bool outsideText) {
    // The test reads the query passed in, not the model's arguments, so a tool call is not enough
    // by itself to create a list.
    if (!explicitlyRequestsSmartList(userQuery))
        return result(
            Line::compose("Held a smart-list change for confirmation"),
            Line::compose("The user's current message did not explicitly ask to create, make, or save "
                          "a list. Do not claim it was created."));
    const std::string name = brevane::text::trim(call.name.value_or(""));
    const std::string definition = brevane::text::trim(call.definition.value_or(""));
    if (name.empty() || definition.empty())
        return result(Line::compose("Skipped an incomplete smart list"),
                      Line::compose("A smart list needs both a useful name and a membership definition."));

    // Handles keep the order in which people were given. Two entries that resolve to the same
    // person add one handle, so the reported count is of distinct people. With no people given the
    // list is still created, with none.
    std::vector<std::string> handles;
    std::vector<Line> problems;
    for (const auto &entry : call.people.value_or(std::vector<std::string>{})) {
        const auto resolution = resolvePerson(entry, state);
        if (const auto *found = resolution.found()) {
            if (std::find(handles.begin(), handles.end(), found->handleID) == handles.end())
                handles.push_back(found->handleID);
        } else if (const auto *ambiguous = std::get_if<PersonResolution::Ambiguous>(&resolution.value)) {
            std::vector<Line> names;
            // At most six candidates are named, which keeps the message short when a name fits
            // many people.
            for (std::size_t i = 0; i < ambiguous->candidates.size() && i < 6; ++i)
                names.push_back(Line::outside(ambiguous->candidates[i].name));
            problems.push_back(
                Line::compose("“{}” is ambiguous: {}", {ModelWords{entry}, Line::join(names, ", ")}));
        } else {
            problems.push_back(Line::compose("“{}” was not found", {ModelWords{entry}}));
        }
    }
    // One unresolved entry holds back the whole list. Of three people with one ambiguous, the
    // answer has one problem line and nothing is created, so the user never gets a list with
    // someone silently left out.
    if (!problems.empty()) {
        auto held =
            result(Line::compose("Held a smart list with unresolved contacts"),
                   Line::join(problems, "\n") +
                       Line::compose("\nResolve exact names before trying again. No list was created."));
        // The people who did resolve are still recorded on the result, though no list was made.
        held.handles.insert(handles.begin(), handles.end());
        return held;
    }

    // The ids are collected before the call because createSmartList may return a list that already
    // exists, and its return value alone does not tell the two cases apart.
    std::set<std::string> before;
    for (const auto &list : state.dispositions().savedSmartLists)
        before.insert(list.id);
    // The name is cut to 80 and the definition to 300 before storing. The origin is recorded as
    // outside when others' words went into the query, and as the model otherwise, so later readers
    // can present the name accordingly.
    const auto list =
        state.createSmartList(brevane::text::prefix(name, 80), brevane::text::prefix(definition, 300),
                              handles, outsideText ? lumora::KivNamedBy::outside : lumora::KivNamedBy::model);
    if (!list)
        return result(Line::compose("Couldn’t create the smart list"),
                      Line::compose("The list name or definition was empty. Do not claim success."));
    ToolExecution execution;
    // The count here comes from the stored list and not from the people just requested, who were
    // not added to it.
    if (before.count(list->id) != 0) {
        // The state handed back a list the user already has: say so, with its real members.
        const auto count =
            memberNames(list->memberHandleIDs.value_or(std::vector<std::string>{}), state.allRelationships())
                .size();
        execution = result(
            Line::compose("“{}” is already saved with {} contacts",
                          {lumora::nameValue(list->name, list->namedBy), count}),
            Line::compose(
                "“{}” already exists in Relationships → Smart lists with {} contacts. Nothing was changed.",
                {lumora::nameValue(list->name, list->namedBy), count}));
    } else {
        // The list bears the name the model just gave it.
        execution = result(
            Line::compose("Created smart list “{}” with {} contacts",
                          {ModelWords{list->name}, handles.size()}),
            Line::compose(
                "Created “{}” in Relationships → Smart lists with {} evidence-selected contacts. This is "
                "a local, durable list and can be deleted there.",
                {ModelWords{list->name}, handles.size()}));
    }
    execution.handles.insert(handles.begin(), handles.end());
    // The success text is handed over with a replacement status for the case where the decisions
    // file did not take the change, so a failed save is not reported as done. The handles are
    // inserted first so that they are part of what is handed over.
    execution = unlessUnsaved(
        state, KivAppState::Store::decisions, std::move(execution),
        Line::compose("Couldn’t save the smart list “{}”", {lumora::nameValue(list->name, list->namedBy)}),
        "the smart list");
    // Saved or kept, the list exists: the answer offers no second one.
    execution.createdSmartList = true;
    return execution;
}

// The person is resolved first, then the list name is looked for among relationship types and
// after that among saved lists. If both kinds bear the same name, the type is the one changed.
// Each path ends in a message saying whether anything changed.
Engine::ToolExecution Engine::modifyListMembership(const ToolCall &call, KivAppState &state, bool adding) {
    const auto resolution = resolvePerson(call.person, state);
    const auto *person = resolution.found();
    if (!person)
        return result(Line::compose("Couldn’t find that person"),
                      personResolutionMessage(resolution) + Line::compose(" No list was changed."));
    const Relationship who = *person;
    // Once the person is known, each answer goes through this, including the refusals, so the
    // result records whom it was about.
    const auto withHandle = [&who](ToolExecution execution) {
        execution.handles.insert(who.handleID);
        return execution;
    };
    const Outside name{who.name};
    // A change the decisions file refused stays in memory for the next save; it is not "done".
    const auto orNotSaved = [&state, &withHandle](ToolExecution done, const Outside &list) {
        return unlessUnsaved(state, KivAppState::Store::decisions, withHandle(std::move(done)),
                             Line::compose("Couldn’t save the change to {}", {list}), "the list change");
    };
    const std::string listName = brevane::text::trim(call.name.value_or(""));
    // A blank name is stopped here, before the lookups, and so never reaches the closing message
    // about an unknown list.
    if (listName.empty())
        return withHandle(result(Line::compose("Held a list change"),
                                 Line::compose("A list name is required. Nothing was changed.")));

    const auto groups = state.relationshipGroups();
    const auto group = std::find_if(groups.begin(), groups.end(),
                                    [&](const auto &g) { return sameListName(g.name, listName); });
    if (group != groups.end()) {
        const Outside list{group->name};
        // A person has at most one type, so the previous one decides the wording: already here,
        // moved from another, or newly added.
        const auto previous = state.group(who.handleID);
        const bool onThis = previous && previous->id == group->id;
        if (!adding && onThis) {
            // The decisions are edited as a copy, put back, and only then saved, so the save sees
            // the new value. Erasing the handle's single entry leaves the person with no chosen
            // type.
            auto decisions = state.dispositions();
            decisions.primaryGroupByHandle.erase(who.handleID);
            state.setDispositions(std::move(decisions));
            state.saveDispositions();
            return orNotSaved(result(Line::compose("Removed {} from {}", {name, list}),
                                     Line::compose("“{}” was removed from {}.", {name, list})),
                              list);
        }
        // Removing someone from a type they are not on changes nothing, even if they are on
        // another. The model is told which: “Ana” is not on Friends — they're on Family. Nothing
        // changed.
        if (!adding)
            return withHandle(
                result(Line::compose("“{}” isn’t on {}", {name, list}),
                       Line::compose("“{}” is not on {}{}. Nothing changed.",
                                     {name, list,
                                      previous ? Line::compose(" — they're on {}", {Outside{previous->name}})
                                               : Line()})));
        // Returning here avoids a needless save and keeps the answer from claiming a move from a
        // type to itself.
        if (onThis)
            return withHandle(result(Line::compose("“{}” is already on {}", {name, list}),
                                     Line::compose("“{}” is already on {}. Nothing changed.", {name, list})));
        auto decisions = state.dispositions();
        // The map holds one type per handle, so this assignment also takes the person off their
        // previous type. No separate removal is needed, and the message mentions the move.
        decisions.primaryGroupByHandle[who.handleID] = group->id;
        state.setDispositions(std::move(decisions));
        state.saveDispositions();
        return orNotSaved(
            result(Line::compose("Added {} to {}", {name, list}),
                   Line::compose(
                       "“{}” is now on {}{}. Curated lists are exclusive — a person lives on one at a time.",
                       {name, list,
                        previous ? Line::compose(" (moved from {})", {Outside{previous->name}}) : Line()})),
            list);
    }

    // This is a local copy, so the found entry and its member vector stay valid while the state
    // changes its own lists below.
    const auto lists = savedLists(state);
    const auto saved = std::find_if(lists.begin(), lists.end(),
                                    [&](const auto &l) { return sameListName(l.name, listName); });
    if (saved != lists.end()) {
        const Outside list{saved->name};
        // A live list has no member vector to edit. Returning here also makes the later
        // dereference of memberHandleIDs valid.
        if (!saved->memberHandleIDs)
            return withHandle(
                result(Line::compose("“{}” manages its own membership", {list}),
                       Line::compose(
                           "“{}” is a live list defined by its query; it takes no manual members. Offer to "
                           "create a curated list instead if the user wants hand-picked membership.",
                           {list})));
        if (!adding) {
            // The state reports whether it removed anyone; false becomes a "nothing changed"
            // answer and not an error.
            if (state.removeFromSmartList(who.handleID, saved->id))
                return orNotSaved(result(Line::compose("Removed {} from {}", {name, list}),
                                         Line::compose("“{}” was removed from {}.", {name, list})),
                                  list);
            return withHandle(result(Line::compose("No change to {}", {list}),
                                     Line::compose("“{}” wasn’t on {}. Nothing changed.", {name, list})));
        }
        // The state answers true for a member already there; that is no change to report.
        const auto &members = *saved->memberHandleIDs;
        const bool already = std::find(members.begin(), members.end(), who.handleID) != members.end();
        // For someone already on the list the state is not asked at all. That case and an add the
        // state turns down both go on to the "No change" answer below.
        if (!already && state.addToSmartList(who.handleID, saved->id))
            return orNotSaved(result(Line::compose("Added {} to {}", {name, list}),
                                     Line::compose("“{}” is now on {}.", {name, list})),
                              list);
        return withHandle(
            result(Line::compose("No change to {}", {list}), Line::compose("Couldn’t add to {}.", {list})));
    }

    // Nothing matched, and no list is created as a side effect. The model gets the existing names
    // and is told to ask the user which was meant.
    return withHandle(
        result(Line::compose("No list named {}", {ModelWords{listName}}),
               Line::compose("There is no list named \"{}\". Existing lists: {}. Ask the user whether "
                             "they meant one of those or want a new list created.",
                             {ModelWords{listName}, allListNames(state)})));
}
