import QtQuick
import QtQuick.Controls
import LumoraKiv

// A modal sheet over the window: centred in the room below the menu bar, never over it, and no
// larger than that room. Escape cancels it; a click outside does not, so a half-made choice is
// not lost to a stray click.
KivPopup {
    id: root

    // The size the sheet takes when the window has room; 0: its content's.
    property real preferredWidth: 0
    property real preferredHeight: 0
    readonly property real clearTop: (ApplicationWindow.menuBar ? ApplicationWindow.menuBar.height : 0) + 12

    parent: Overlay.overlay
    modal: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    width: Math.min(root.preferredWidth > 0 ? root.preferredWidth : root.implicitWidth,
                    Math.max(0, (root.parent ? root.parent.width : 0) - 24))
    height: Math.min(root.preferredHeight > 0 ? root.preferredHeight : root.implicitHeight,
                     Math.max(0, (root.parent ? root.parent.height : 0) - root.clearTop - 12))
    x: Math.round(((root.parent ? root.parent.width : 0) - root.width) / 2)
    y: Math.round(root.clearTop + Math.max(0, ((root.parent ? root.parent.height : 0) - root.clearTop - 12 - root.height) / 2))

    background: Rectangle {
        radius: 12
        color: KivTheme.paper
        border.width: 1
        border.color: KivTheme.line
    }
}
