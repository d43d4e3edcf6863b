pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window

// A key of the window itself (Quit, Close, Refresh) that keeps working while a menu, sheet or
// dialog is open in it: Qt holds a window's keys back from everything under such a popup, so
// this one is bound to the application and answers only while its window is the active one.
Shortcut {
    id: root

    required property Window window
    // Whether the key acts now, its window being active.
    property bool available: true

    context: Qt.ApplicationShortcut
    enabled: root.available && root.window.active
}
