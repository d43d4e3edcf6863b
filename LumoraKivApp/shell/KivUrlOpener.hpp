#pragma once
// Hands a link to the desktop (the Messages or WhatsApp handler opens it; the user sends the
// text there). Only the schemes the application builds are passed on, so a crafted text can
// never make the desktop open a file or run a program. Main thread; says whether the desktop
// took the link, so a page can tell the user when nothing opened.
#include <functional>
#include <string>

namespace lumora::KivUrlOpener {

// "sms" and "whatsapp": the links the application makes; "x-apple.systempreferences": the
// settings panes it points the user to; "http", "https" (with a host) and "mailto": the web and
// mail links of model-written text and the download pages.
bool isAllowed(const std::string &link);
// Whether an application on this desktop is registered for the scheme. Web and mail always
// count; for the others the desktop's own registry is asked (xdg-mime), because Qt hands every
// link to xdg-open and calls that a success even when no application takes it. Unknown (no
// xdg-mime): true, and the desktop decides.
bool desktopHandles(const std::string &scheme);
// Opens an allowed, well-formed link with QDesktopServices; false when it is not allowed, no
// application handles its scheme (`handles`, desktopHandles by default) or the desktop refused it.
bool open(const std::string &link, const std::function<bool(const std::string &scheme)> &handles);
bool open(const std::string &link);

} // namespace lumora::KivUrlOpener
