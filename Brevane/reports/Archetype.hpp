#pragma once
// A texter archetype as shown to the user: a short title and a few sentences about them.
#include <string>

namespace brevane {

struct Archetype {
    std::string title;
    std::string body;
    bool operator==(const Archetype &) const = default;
};

} // namespace brevane
