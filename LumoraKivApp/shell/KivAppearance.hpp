#pragma once
// Whether the desktop prefers dark: the XDG desktop portal's "color-scheme" setting over the
// session bus, else the lightness of the application palette's window colour. main applies it
// to KivTheme at launch; tests and lumora-snap set the theme themselves.
// Main thread only; the portal call blocks for at most a short timeout.
#include <QPalette>

#include <optional>

namespace KivAppearance {

// True for "prefer dark", false for "prefer light", none without a portal or a preference.
std::optional<bool> portalPrefersDark();
// A window colour darker than mid-grey reads as a dark appearance.
bool paletteIsDark(const QPalette &palette);
// The portal's answer, else the palette's.
bool prefersDark(const QPalette &palette);

} // namespace KivAppearance
