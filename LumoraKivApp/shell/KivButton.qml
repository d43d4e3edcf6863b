pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import LumoraKiv

// A bordered push button in the kit's colours; `prominent` fills it with the accent.
Button {
    id: root

    property bool prominent: false

    Accessible.name: root.text
    padding: 7
    leftPadding: 14
    rightPadding: 14
    font.pixelSize: 13

    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        font: root.font
        color: root.prominent ? KivTheme.onAccent : KivTheme.ink
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        opacity: root.enabled ? 1 : 0.5
    }
    // Held, the fill leans towards the ink: a prominent label (page-coloured) reads better for
    // it, never worse; a plain one shades a touch.
    background: Rectangle {
        readonly property color rest: root.prominent ? KivTheme.accent : KivTheme.elevated

        implicitHeight: 28
        radius: 7
        color: root.down ? Qt.tint(rest, Qt.rgba(KivTheme.ink.r, KivTheme.ink.g, KivTheme.ink.b, root.prominent ? 0.18 : 0.06)) : rest
        border.width: root.prominent ? 0 : 1
        border.color: KivTheme.line
    }
}
