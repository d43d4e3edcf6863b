#pragma once
// Who a saved list or a list request in words names, as one rule for the state's answers and a
// list card's count (which counts them without copying anyone). Defined in KivAppStateAnswers.cpp.
#include "LumoraKivApp/state/KivAppState.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace lumora::KivSmartListMatch {

// Whether a relationship is among those a parsed request keeps.
std::function<bool(const KivAppState::Relationship &)>
matcher(const KivAppState &state, const brevane::KivSmartListQuery::Intent &intent);
// The first group (relationshipGroups() order) whose name a lower-cased request contains.
std::optional<KivRelationshipGroup> groupNamedIn(const KivAppState &state, const std::string &lowerRequest);
// The state's contacts(list).size().
std::size_t count(const KivAppState &state, const KivSavedSmartList &list);

} // namespace lumora::KivSmartListMatch
