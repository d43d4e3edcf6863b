pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import LumoraKiv

// The user's question, right-aligned on an accent bubble, at least 60 free on its left.
RowLayout {
    id: root

    required property string text

    spacing: 0

    Item {
        Layout.fillWidth: true
        Layout.minimumWidth: 60
    }
    Rectangle {
        Layout.maximumWidth: root.width - 60
        implicitWidth: _text.implicitWidth + 24
        implicitHeight: _text.contentHeight + 16
        Layout.preferredWidth: Math.min(implicitWidth, root.width - 60)
        radius: 12
        color: KivTheme.accent

        Text {
            id: _text

            objectName: "agentUserBubble"
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 8
            anchors.bottomMargin: 8
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            font.weight: Font.Medium
            color: KivTheme.paper
        }
    }
}
