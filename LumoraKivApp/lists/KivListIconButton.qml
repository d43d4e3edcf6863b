pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import LumoraKiv

// A borderless symbol button of the list sheets; its help text is also its accessible name.
AbstractButton {
    id: root

    required property string symbol
    required property string help
    property real symbolSize: 14
    property color tint: KivTheme.mutedInk

    implicitWidth: 26
    implicitHeight: 26
    hoverEnabled: true
    Accessible.name: root.help
    KivToolTip {
        text: root.help
        visible: root.hovered && root.help.length > 0
        delay: 600
    }

    contentItem: KivSymbol {
        name: root.symbol
        pointSize: root.symbolSize
        color: root.tint
        opacity: root.down ? 0.6 : 1
    }
    background: Rectangle {
        radius: 6
        color: root.hovered ? KivTheme.surface : "transparent"
    }
}
