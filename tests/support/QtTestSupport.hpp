#pragma once
// Shared helpers for the application's Qt tests (built only with the application).
#include <QGuiApplication>

namespace lumora::test {

// The process's one application object, made on first use on the offscreen platform. Tests
// call it before touching any QObject and run its event loop through processEvents.
QGuiApplication &guiApp();

} // namespace lumora::test
