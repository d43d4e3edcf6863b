pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window

// A key of the window itself (Quit, Close, Refresh) that keeps working while a menu, sheet or
// dialog is open in it: Qt holds a window's keys back from everything under such a popup, so
// this one is bound to the application and answers only while its window is the active one.
Item {
    id: root

    property Window window: null
    property alias sequences: _shortcut.sequences
    // Whether the key acts now, its window being active.
    property bool available: true

    signal activated

    Shortcut {
        id: _shortcut

        context: Qt.ApplicationShortcut
        enabled: root.available && root.window !== null && root.window.active
        onActivated: root.activated()
    }
}
