#pragma once
// Who gave a list or a type its name, kept with the record: a name the model gave while its
// context held other people's words stays their text wherever it is shown to the model later.
// Immutable tables; any thread.
#include "Brevane/foundation/Line.hpp"

#include <optional>
#include <string_view>

namespace lumora {

enum class KivNamedBy {
    user,    // typed or chosen by the user
    ours,    // one of this program's fixed names
    model,   // the model, from the user's and our own words only
    outside, // the model with other people's words in its context, or drafted from messages
};

std::string_view rawValue(KivNamedBy namedBy);
// Exact, case-sensitive match; nullopt for any other word.
std::optional<KivNamedBy> namedByFromRaw(std::string_view raw);

// The name as a value for a line to the model: neutralised always, marking only when it is
// outside text.
brevane::text::Line::Value nameValue(std::string_view name, KivNamedBy namedBy);

} // namespace lumora
