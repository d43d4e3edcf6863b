#pragma once
// The fixed catalogue of professional worlds onboarding offers, each with its starter lists.
// Built once on first use and never changed; safe to read from any thread.
#include "LumoraKivApp/lists/records/KivGroupAccent.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::KivWorlds {

struct Slice {
    std::string name; // unique within its world: onboarding identifies ticked slices by name
    std::string symbol;
    KivGroupAccent accent = KivGroupAccent::forest;

    bool operator==(const Slice &) const = default;
};

struct World {
    std::string id; // lower-case key stored as the user's world
    std::string label;
    std::vector<Slice> slices; // display order

    bool operator==(const World &) const = default;
};

// The eight worlds in menu order.
const std::vector<World> &all();
// The world whose id equals `id` exactly (case-sensitive); nullptr for none or an unknown id.
const World *world(std::optional<std::string_view> id);

} // namespace lumora::KivWorlds
