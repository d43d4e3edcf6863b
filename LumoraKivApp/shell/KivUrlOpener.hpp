#pragma once
// Hands a link to the desktop (the Messages or WhatsApp handler opens it; the user sends the
// text there). Only the schemes the application builds are passed on, so a crafted text can
// never make the desktop open a file or run a program. Main thread; the result of the open is
// neither awaited nor reported.
#include <string>

namespace lumora::KivUrlOpener {

// "sms" and "whatsapp": the links the application makes; "x-apple.systempreferences": the
// settings panes it points the user to; "http", "https" (with a host) and "mailto": the web and
// mail links of model-written text and the download pages.
bool isAllowed(const std::string &link);
// Opens an allowed, well-formed link with QDesktopServices; anything else is dropped.
void open(const std::string &link);

} // namespace lumora::KivUrlOpener
