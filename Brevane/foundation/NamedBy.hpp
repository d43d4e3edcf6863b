#pragma once
// Who gave a kept value its words (a list's or a type's name, a standing task's title and
// instruction), kept with the record: words the model gave while its context held other people's
// words stay their text wherever they are shown to the model later. Immutable tables; any thread.
#include "Brevane/foundation/Line.hpp"

#include <optional>
#include <string_view>

namespace brevane::text {

enum class NamedBy {
    user,    // typed or chosen by the user
    ours,    // one of this program's fixed names
    model,   // the model, from the user's and our own words only
    outside, // the model with other people's words in its context, or drafted from messages
};

std::string_view rawValue(NamedBy namedBy);
// Exact, case-sensitive match; nullopt for any other word.
std::optional<NamedBy> namedByFromRaw(std::string_view raw);

// The words as a value for a line to the model: neutralised always, marking only when they are
// outside text.
Line::Value nameValue(std::string_view name, NamedBy namedBy);

} // namespace brevane::text
