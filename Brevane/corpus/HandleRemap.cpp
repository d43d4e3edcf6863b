/*
 * Replaces remapped handles by a single lookup each; a new handle is not looked up again, so
 * chains of renames are not followed.
 */
#include "Brevane/corpus/HandleRemap.hpp"

namespace brevane::HandleRemap {

std::vector<std::string> mapValues(const std::vector<std::string> &handles, const Map &map) {
    std::vector<std::string> out;
    out.reserve(handles.size());
    for (const auto &handle : handles) {
        auto found = map.find(handle);
        out.push_back(found == map.end() ? handle : found->second);
    }
    return out;
}

} // namespace brevane::HandleRemap
