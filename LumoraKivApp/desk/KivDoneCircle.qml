pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import LumoraKiv

// The rows' done circle: an empty ring that fills with a checkmark under the pointer.
AbstractButton {
    id: root

    property string help: "Mark as done"

    implicitWidth: 24
    implicitHeight: 24
    Accessible.name: root.help
    KivToolTip {
        text: root.help
        visible: root.hovered
        delay: 600
    }

    contentItem: Item {
        Rectangle {
            anchors.centerIn: parent
            width: 15
            height: 15
            radius: 7.5
            visible: !root.hovered
            color: "transparent"
            border.width: 1.2
            border.color: Qt.rgba(KivTheme.mutedInk.r, KivTheme.mutedInk.g, KivTheme.mutedInk.b, 0.55)
        }
        KivSymbol {
            anchors.centerIn: parent
            visible: root.hovered
            name: "checkmark.circle.fill"
            pointSize: 18
            implicitWidth: 18
            implicitHeight: 18
            color: KivTheme.accent
        }
    }
}
