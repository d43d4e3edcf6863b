#pragma once
// Who gave a list or a type its name: the core's one record of who gave kept words, under the
// name the application's records use.
#include "Brevane/foundation/NamedBy.hpp"

namespace lumora {

using KivNamedBy = brevane::text::NamedBy;
using brevane::text::namedByFromRaw;
using brevane::text::nameValue;
using brevane::text::rawValue;

} // namespace lumora
