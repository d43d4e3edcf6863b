// The onboarding worlds catalogue.
#include "LumoraKivApp/shell/KivWorlds.hpp"

#include <algorithm>

namespace lumora::KivWorlds {

namespace {

using A = KivGroupAccent;

// Rows are aggregates filled by position: id, label, slices, and within a slice name, symbol,
// accent. Reordering the fields of World or Slice would misfile the strings or stop the table
// compiling. A slice name must differ only from the others in its own world: "Clients" appears
// under talent, law, luxury and other.
std::vector<World> makeAll() {
    return {
        {"venture",
         "Venture & investing",
         {{"Founders", "hammer.fill", A::plum},
          {"Co-investors", "person.2.fill", A::ocean},
          {"Colleagues", "building.2.fill", A::forest},
          {"LPs", "chart.pie.fill", A::amber}}},
        {"talent",
         "Talent & entertainment",
         {{"Clients", "star.fill", A::plum},
          {"Casting directors", "megaphone.fill", A::ocean},
          {"Producers", "film.fill", A::amber},
          {"The team", "person.3.fill", A::forest}}},
        {"sports",
         "Sports",
         {{"Athletes", "figure.run", A::forest},
          {"Agency colleagues", "building.2.fill", A::ocean},
          {"Brand partners", "sparkles", A::coral}}},
        {"music",
         "Music",
         {{"Artists", "music.mic", A::plum},
          {"Label contacts", "record.circle", A::ocean},
          {"Promoters", "ticket.fill", A::amber}}},
        {"law",
         "Law",
         {{"Clients", "briefcase.fill", A::forest},
          {"Colleagues", "building.columns.fill", A::ocean},
          {"Opposing counsel", "scale.3d", A::slate}}},
        {"luxury",
         "Luxury & sales",
         {{"Clients", "crown.fill", A::amber},
          {"Prospects", "person.badge.plus", A::ocean},
          {"Vendors", "shippingbox.fill", A::slate}}},
        {"media",
         "Media",
         {{"Sources", "quote.bubble.fill", A::plum},
          {"Editors", "pencil.line", A::ocean},
          {"Colleagues", "building.2.fill", A::forest}}},
        {"other",
         "Something else",
         {{"Clients", "star.fill", A::forest},
          {"Colleagues", "building.2.fill", A::ocean},
          {"Collaborators", "person.2.wave.2.fill", A::amber}}},
    };
}

} // namespace

// The function-local static is built by the first caller, and the language makes concurrent first
// callers wait for it. Since the vector is never altered afterwards, references and element
// pointers stay valid until static destruction.
const std::vector<World> &all() {
    static const std::vector<World> worlds = makeAll();
    return worlds;
}

// The pointer leads into the static catalogue, so callers must not delete it. For example "law"
// finds the Law entry, while "Law" matches no id and gives nullptr.
const World *world(std::optional<std::string_view> id) {
    if (!id) return nullptr;
    const auto &worlds = all();
    auto found = std::find_if(worlds.begin(), worlds.end(), [&](const World &w) { return w.id == *id; });
    return found == worlds.end() ? nullptr : &*found;
}

} // namespace lumora::KivWorlds
