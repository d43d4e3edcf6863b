import QtQuick
import QtQuick.Controls
import LumoraKiv

// A menu in the kit's colours, as wide as its widest entry up to `maximumWidth` (a longer entry
// elides at its end). Entries are KivMenuItem and KivMenuSeparator; a submenu's entry is made
// as a KivMenuItem too. Closed, it gives the focus back to the control that opened it.
Menu {
    id: root

    property real maximumWidth: 420
    // The widest entry shown; entries hidden for the moment do not count.
    readonly property real widestEntry: {
        let widest = 0;
        for (let i = 0; i < root.count; ++i) {
            const entry = root.itemAt(i);
            if (entry && entry.visible)
                widest = Math.max(widest, entry.implicitWidth);
        }
        return widest;
    }

    width: Math.max(180, Math.min(root.widestEntry + root.leftPadding + root.rightPadding, root.maximumWidth))
    topPadding: 5
    bottomPadding: 5
    leftPadding: 0
    rightPadding: 0
    delegate: KivMenuItem {}

    KivFocusReturn {
        popup: root
    }

    background: Rectangle {
        implicitWidth: 180
        radius: 9
        color: KivTheme.elevated
        border.width: 1
        border.color: KivTheme.line
    }
}
