#pragma once
// A relationship type drafted by the model for the user to accept or skip: a name, a symbol, the
// contacts that would join it and one sentence of evidence. Identified by `id`; compared field
// by field. Plain value.
#include <string>
#include <vector>

namespace brevane {

struct KivTypeProposal {
    std::string id; // the name in lower case
    std::string name;
    std::string symbol; // a system symbol name
    std::vector<std::string> handleIDs;
    std::string rationale;

    // The proposal with `id` the lower-cased name and the rest as given.
    static KivTypeProposal make(std::string name, std::string symbol, std::vector<std::string> handleIDs,
                                std::string rationale);

    bool operator==(const KivTypeProposal &) const = default;
};

} // namespace brevane
