#pragma once
// Brand images made once per process: the WhatsApp logo, the icon font's glyph in the brand green drawn on
// transparent into a 256 px image. Null when the font or its glyph is missing; callers
// show their fallback then. Main thread only (font rendering).
#include <QImage>

namespace KivBrandIcons {

// Made on first use and kept; null when it could not be drawn.
const QImage &whatsapp();

} // namespace KivBrandIcons
