#pragma once
// Shared helpers for the application's Qt tests (built only with the application).
#include <QGuiApplication>

#include <chrono>
#include <functional>

namespace lumora::test {

// The process's one application object, made on first use on the offscreen platform. Tests
// call it before touching any QObject and run its event loop through processEvents.
QGuiApplication &guiApp();

// Runs the event loop until `done` holds, asleep until each event comes (a queued call, a timer,
// a reply) rather than polling; false when it still does not after `timeout`. A condition another
// thread changes without posting anything is looked at again every few milliseconds.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace lumora::test
