#pragma once
// Drafts relationship types from the user's history with one model request (relay feature
// "grouping"): the same contacts and digest lines as the starter lists, the type prompt with the
// local date and time, and the answer validated against the keys that were sent.
// Holds no state; blocks the calling worker thread on the relay.
#include "LumoraKivApp/intelligence/KivPassServices.hpp"
#include "LumoraKivApp/state/KivNeighbours.hpp"

#include "Brevane/foundation/Date.hpp"
#include "Brevane/intelligence/KivTypeProposal.hpp"
#include "Brevane/sources/ContactThread.hpp"

#include <stop_token>
#include <string>
#include <vector>

namespace lumora::KivTypeDrafting {

// The date and time as the user reads them: ICU's full date and short time in the default
// locale and time zone.
std::string localDateTime(brevane::Date now);

// Validated proposals whose members are real handles. Never throws: with no relay or no contact
// worth offering it returns [] without a request or a log line; a failed request gives [] and a
// "type_proposals_error" line naming the failure's case. `threads` are let go once read, before
// the request.
std::vector<brevane::KivTypeProposal> draft(SharedThreads threads, const Names &names,
                                            const std::vector<std::string> &existingGroupNames,
                                            brevane::Date now, const KivPassServices &services,
                                            std::stop_token stop = {});

} // namespace lumora::KivTypeDrafting
