/*
 * Checks the fixed catalogue of worlds, each with an id, a label and named slices that carry a
 * symbol and an accent. The list returned by all() sets the order, and world() finds entries in
 * that same list by exact id.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "LumoraKivApp/shell/KivWorlds.hpp"

using namespace lumora;

TEST(KivWorlds, MenuOrderAndSlices) {
    std::vector<std::string> ids;
    std::size_t slices = 0;
    for (const KivWorlds::World &world : KivWorlds::all()) {
        ids.push_back(world.id);
        slices += world.slices.size();
        // A new set for each world: a slice name may not repeat within its world, but may return
        // in another.
        std::set<std::string> names;
        for (const KivWorlds::Slice &slice : world.slices)
            EXPECT_TRUE(names.insert(slice.name).second) << world.id << " repeats " << slice.name;
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"venture", "talent", "sports", "music", "law", "luxury", "media",
                                             "other"}));
    EXPECT_EQ(slices, 26u);
    EXPECT_EQ(&KivWorlds::all(), &KivWorlds::all()); // built once
}

TEST(KivWorlds, LookupIsExact) {
    const KivWorlds::World *law = KivWorlds::world("law");
    ASSERT_NE(law, nullptr);
    EXPECT_EQ(law->label, "Law");
    const std::vector<KivWorlds::Slice> expected = {
        {"Clients", "briefcase.fill", KivGroupAccent::forest},
        {"Colleagues", "building.columns.fill", KivGroupAccent::ocean},
        {"Opposing counsel", "scale.3d", KivGroupAccent::slate},
    };
    EXPECT_EQ(law->slices, expected);
    // Pointers are compared, so the lookup has to return the entry in the shared list and not a
    // copy.
    EXPECT_EQ(KivWorlds::world("other"), &KivWorlds::all().back());

    // Near misses: other case, empty, a trailing space, an unknown id and no id. Each gives null
    // instead of falling back to "other".
    for (std::optional<std::string_view> id :
         {std::optional<std::string_view>("Law"), std::optional<std::string_view>(""),
          std::optional<std::string_view>("law "), std::optional<std::string_view>("finance"),
          std::optional<std::string_view>()})
        EXPECT_EQ(KivWorlds::world(id), nullptr) << id.value_or("(none)");
}
