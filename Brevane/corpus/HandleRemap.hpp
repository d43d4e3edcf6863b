#pragma once
// Moves what the application keys by handle from old handles to new ones (after merges or a
// change of a person's preferred alias). Pure functions; touch no corpus; thread-safe.
#include <string>
#include <unordered_map>
#include <vector>

namespace brevane::HandleRemap {

using Map = std::unordered_map<std::string, std::string>; // old handle -> new handle

// Keys are moved through the map. An entry that was not remapped keeps its key and wins over
// remapped entries landing there; among remapped entries landing on one key the first met wins.
// Values are moved or dropped, never combined.
template <class Dictionary> Dictionary rekey(const Dictionary &input, const Map &map) {
    Dictionary result;
    for (const auto &[key, value] : input)
        if (!map.count(key)) result.emplace(key, value);
    for (const auto &[key, value] : input) {
        auto found = map.find(key);
        if (found != map.end()) result.emplace(found->second, value); // keeps an existing entry
    }
    return result;
}

// Each element that is a key of the map becomes its new handle; same order and length.
std::vector<std::string> mapValues(const std::vector<std::string> &handles, const Map &map);

} // namespace brevane::HandleRemap
