#pragma once
// Folds the direct threads of one person into a single thread: by the corpus person a thread
// carries or, without one, by the one contact card its handle matches; collects the display
// name of every handle on the way. Pure and stateless; callable from any thread.
#include "Brevane/sources/ContactCard.hpp"
#include "Brevane/sources/ContactThread.hpp"

#include <string>
#include <unordered_map>
#include <vector>

namespace brevane::ContactIdentity {

struct Result {
    std::vector<ContactThread> threads;                 // merged, most messages first
    std::unordered_map<std::string, std::string> names; // display name by handle
};

// Every thread is tested against every card; a handle matching two or more cards counts as
// matching none. Never fails.
Result merge(const std::vector<ContactThread> &threads, const std::vector<ContactCard> &cards);

} // namespace brevane::ContactIdentity
