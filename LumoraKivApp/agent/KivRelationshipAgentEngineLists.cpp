// The list tools: reading the user's relationship types and saved lists, creating a saved list
// when the user asked for one, and moving a person onto or off a list.
#include "LumoraKivApp/agent/KivRelationshipAgentEngine.hpp"

#include "Brevane/foundation/Text.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace {

using Engine = KivRelationshipAgentEngine;
using lumora::KivRelationshipGroup;
using lumora::KivSavedSmartList;

Engine::ToolExecution fromTemplate(std::string statusTemplate, const std::vector<std::string> &values,
                                   std::string content) {
    return Engine::ToolExecution::fromTemplate(std::move(statusTemplate), values, std::move(content));
}

bool sameListName(std::string_view a, std::string_view b) {
    return brevane::text::nfc(brevane::text::lower(a)) == brevane::text::nfc(brevane::text::lower(b));
}

std::vector<KivSavedSmartList> savedLists(const KivAppState &state) {
    auto lists = state.dispositions().savedSmartLists;
    std::stable_sort(lists.begin(), lists.end(),
                     [](const auto &a, const auto &b) { return a.createdAt < b.createdAt; });
    return lists;
}

std::vector<std::string> allListNames(const KivAppState &state) {
    std::vector<std::string> names;
    for (const auto &group : state.relationshipGroups())
        names.push_back(brevane::text::untrustedLine(group.name));
    for (const auto &list : savedLists(state))
        names.push_back(brevane::text::untrustedLine(list.name));
    return names;
}

// The stored handles that belong to a current relationship, named after the first one found.
std::vector<std::string> memberNames(const std::vector<std::string> &handles,
                                     const std::vector<Engine::Relationship> &all) {
    std::vector<std::string> names;
    for (const auto &handle : handles) {
        const auto it =
            std::find_if(all.begin(), all.end(), [&](const auto &r) { return r.handleID == handle; });
        if (it != all.end()) names.push_back(brevane::text::untrustedLine(it->name));
    }
    return names;
}

std::string countedNames(const std::vector<std::string> &names) {
    return std::to_string(names.size()) + ": " + (names.empty() ? "empty" : brevane::text::join(names, ", "));
}

} // namespace

bool Engine::explicitlyRequestsSmartList(std::string_view text) {
    const std::string lowered = brevane::text::lower(text);
    if (lowered.find("list") == std::string::npos) return false;
    constexpr std::array<std::string_view, 5> kWords{"create", "make", "build", "save", "add"};
    return std::any_of(kWords.begin(), kWords.end(),
                       [&](std::string_view w) { return lowered.find(w) != std::string::npos; });
}

Engine::ToolExecution Engine::listMemberships(const ToolCall &call, const KivAppState &state) {
    const std::string filter = brevane::text::trim(call.name.value_or(""));
    const auto matches = [&](const std::string &name) {
        return filter.empty() || sameListName(name, filter);
    };
    const auto all = state.allRelationships();
    const auto groups = state.relationshipGroups();
    const auto lists = savedLists(state);
    std::vector<std::string> lines;
    for (const auto &group : groups) {
        if (!matches(group.name)) continue;
        std::vector<std::string> names;
        for (const auto &member : state.members(group))
            names.push_back(brevane::text::untrustedLine(member.name));
        lines.push_back(brevane::text::untrustedLine(group.name) + " — relationship type, " +
                        countedNames(names));
    }
    for (const auto &list : lists) {
        if (!matches(list.name)) continue;
        const std::string name = brevane::text::untrustedLine(list.name);
        if (!list.memberHandleIDs)
            lines.push_back(name + " — live list defined by its query; it takes no manual members.");
        else
            lines.push_back(name + " — saved list, " + countedNames(memberNames(*list.memberHandleIDs, all)));
    }
    if (!lines.empty()) {
        if (filter.empty()) return fromTemplate("Read the lists", {}, brevane::text::join(lines, "\n"));
        return fromTemplate("Read {}", {filter}, brevane::text::join(lines, "\n"));
    }
    const std::string content = groups.empty() && lists.empty()
                                    ? std::string("There are no relationship types or saved lists yet.")
                                    : "No list matches \"" + filter + "\". These exist, use one verbatim: " +
                                          brevane::text::join(allListNames(state), ", ") + ".";
    if (filter.empty()) return fromTemplate("No lists yet", {}, content);
    return fromTemplate("No list named {}", {filter}, content);
}

Engine::ToolExecution Engine::createSmartList(const ToolCall &call, KivAppState &state,
                                              const std::string &userQuery) {
    if (!explicitlyRequestsSmartList(userQuery))
        return fromTemplate("Held a smart-list change for confirmation", {},
                            "The user's current message did not explicitly ask to create, make, or save a "
                            "list. Do not claim it was created.");
    const std::string name = brevane::text::trim(call.name.value_or(""));
    const std::string definition = brevane::text::trim(call.definition.value_or(""));
    if (name.empty() || definition.empty())
        return fromTemplate("Skipped an incomplete smart list", {},
                            "A smart list needs both a useful name and a membership definition.");

    std::vector<std::string> handles;
    std::vector<std::string> problems;
    for (const auto &entry : call.people.value_or(std::vector<std::string>{})) {
        const auto resolution = resolvePerson(entry, state);
        if (const auto *found = resolution.found()) {
            if (std::find(handles.begin(), handles.end(), found->handleID) == handles.end())
                handles.push_back(found->handleID);
        } else if (const auto *ambiguous = std::get_if<PersonResolution::Ambiguous>(&resolution.value)) {
            std::vector<std::string> names;
            for (std::size_t i = 0; i < ambiguous->candidates.size() && i < 6; ++i)
                names.push_back(ambiguous->candidates[i].name);
            problems.push_back(entry + " is ambiguous: " + brevane::text::join(names, ", "));
        } else {
            problems.push_back(entry + " was not found");
        }
    }
    if (!problems.empty()) {
        auto held = fromTemplate("Held a smart list with unresolved contacts", {},
                                 brevane::text::join(problems, "\n") +
                                     "\nResolve exact names before trying again. No list was created.");
        held.handles.insert(handles.begin(), handles.end());
        return held;
    }

    std::set<std::string> before;
    for (const auto &list : state.dispositions().savedSmartLists)
        before.insert(list.id);
    const auto list = state.createSmartList(brevane::text::prefix(name, 80),
                                            brevane::text::prefix(definition, 300), handles);
    if (!list)
        return fromTemplate("Couldn’t create the smart list", {},
                            "The list name or definition was empty. Do not claim success.");
    ToolExecution execution;
    if (before.count(list->id) != 0) {
        // The state handed back a list the user already has: say so, with its real members.
        const auto members =
            memberNames(list->memberHandleIDs.value_or(std::vector<std::string>{}), state.allRelationships());
        const std::string count = std::to_string(members.size());
        execution = fromTemplate("“{}” is already saved with {} contacts", {list->name, count},
                                 "“" + list->name + "” already exists in Relationships → Smart lists with " +
                                     count + " contacts. Nothing was changed.");
    } else {
        const std::string count = std::to_string(handles.size());
        execution = fromTemplate("Created smart list “{}” with {} contacts", {list->name, count},
                                 "Created “" + list->name + "” in Relationships → Smart lists with " + count +
                                     " evidence-selected contacts. This is a local, durable list and can be "
                                     "deleted there.");
    }
    execution.handles.insert(handles.begin(), handles.end());
    execution = unlessUnsaved(state, KivAppState::Store::decisions, std::move(execution),
                              "Couldn’t save the smart list “{}”", {list->name}, "the smart list");
    // Saved or kept, the list exists: the answer offers no second one.
    execution.createdSmartList = true;
    return execution;
}

Engine::ToolExecution Engine::modifyListMembership(const ToolCall &call, KivAppState &state, bool adding) {
    const auto resolution = resolvePerson(call.person, state);
    const auto *person = resolution.found();
    if (!person)
        return fromTemplate("Couldn’t find that person", {},
                            personResolutionMessage(resolution) + " No list was changed.");
    const Relationship who = *person;
    const auto withHandle = [&who](ToolExecution execution) {
        execution.handles.insert(who.handleID);
        return execution;
    };
    // A change the decisions file refused stays in memory for the next save; it is not "done".
    const auto orNotSaved = [&state, &withHandle](ToolExecution done, const std::string &list) {
        return unlessUnsaved(state, KivAppState::Store::decisions, withHandle(std::move(done)),
                             "Couldn’t save the change to {}", {list}, "the list change");
    };
    const std::string listName = brevane::text::trim(call.name.value_or(""));
    if (listName.empty())
        return withHandle(
            fromTemplate("Held a list change", {}, "A list name is required. Nothing was changed."));

    const auto groups = state.relationshipGroups();
    const auto group = std::find_if(groups.begin(), groups.end(),
                                    [&](const auto &g) { return sameListName(g.name, listName); });
    if (group != groups.end()) {
        const std::string &list = group->name;
        const auto previous = state.group(who.handleID);
        const bool onThis = previous && previous->id == group->id;
        if (!adding && onThis) {
            auto decisions = state.dispositions();
            decisions.primaryGroupByHandle.erase(who.handleID);
            state.setDispositions(std::move(decisions));
            state.saveDispositions();
            return orNotSaved(fromTemplate("Removed {} from {}", {who.name, list},
                                           who.name + " was removed from " + list + "."),
                              list);
        }
        if (!adding)
            return withHandle(fromTemplate("{} isn’t on {}", {who.name, list},
                                           who.name + " is not on " + list +
                                               (previous ? " — they're on " + previous->name : "") +
                                               ". Nothing changed."));
        if (onThis)
            return withHandle(fromTemplate("{} is already on {}", {who.name, list},
                                           who.name + " is already on " + list + ". Nothing changed."));
        auto decisions = state.dispositions();
        decisions.primaryGroupByHandle[who.handleID] = group->id;
        state.setDispositions(std::move(decisions));
        state.saveDispositions();
        return orNotSaved(
            fromTemplate("Added {} to {}", {who.name, list},
                         who.name + " is now on " + list +
                             (previous ? " (moved from " + previous->name + ")" : "") +
                             ". Curated lists are exclusive — a person lives on one at a time."),
            list);
    }

    const auto lists = savedLists(state);
    const auto saved = std::find_if(lists.begin(), lists.end(),
                                    [&](const auto &l) { return sameListName(l.name, listName); });
    if (saved != lists.end()) {
        const std::string &list = saved->name;
        if (!saved->memberHandleIDs)
            return withHandle(fromTemplate("{} manages its own membership", {list},
                                           list +
                                               " is a live list defined by its query; it takes no manual "
                                               "members. Offer to create a curated list instead if the user "
                                               "wants hand-picked membership."));
        if (!adding) {
            if (state.removeFromSmartList(who.handleID, saved->id))
                return orNotSaved(fromTemplate("Removed {} from {}", {who.name, list},
                                               who.name + " was removed from " + list + "."),
                                  list);
            return withHandle(fromTemplate("No change to {}", {list},
                                           who.name + " wasn’t on " + list + ". Nothing changed."));
        }
        // The state answers true for a member already there; that is no change to report.
        const auto &members = *saved->memberHandleIDs;
        const bool already = std::find(members.begin(), members.end(), who.handleID) != members.end();
        if (!already && state.addToSmartList(who.handleID, saved->id))
            return orNotSaved(
                fromTemplate("Added {} to {}", {who.name, list}, who.name + " is now on " + list + "."),
                list);
        return withHandle(fromTemplate("No change to {}", {list}, "Couldn’t add to " + list + "."));
    }

    return withHandle(fromTemplate("No list named {}", {listName},
                                   "There is no list named \"" + listName + "\". Existing lists: " +
                                       brevane::text::join(allListNames(state), ", ") +
                                       ". Ask the user whether they meant one of those or want a new list "
                                       "created."));
}
