#pragma once
// Sorts the user's contacts into the lists they just created with one model request (relay
// feature "grouping"). Stores nothing: the application state files the returned contacts.
// Holds no state; blocks the calling worker thread on the relay.
#include "LumoraKivApp/intelligence/KivPassServices.hpp"
#include "LumoraKivApp/state/KivNeighbours.hpp"

#include "Brevane/sources/ContactThread.hpp"

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace lumora::KivStarterListIntelligence {

using Assignment = KivStarterListService::Assignment;

// Handles come back as the real handles of offered contacts, list names exactly as given, in
// the answer's order (a contact may appear for two lists). Never throws: with no relay, no list
// name or no contact worth offering it returns [] without a request or a log line; a failed
// request or an unreadable answer gives [] and a "starter_lists_error" line. `threads` are let go
// once read, before the request.
std::vector<Assignment> assign(const std::vector<std::string> &slices,
                               const std::optional<std::string> &world, SharedThreads threads,
                               const Names &names, const KivPassServices &services,
                               std::stop_token stop = {});

} // namespace lumora::KivStarterListIntelligence
