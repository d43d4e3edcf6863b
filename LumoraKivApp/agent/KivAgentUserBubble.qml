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
        objectName: "agentUserBubbleFill"
        implicitWidth: _text.width + 24
        implicitHeight: _text.height + 16
        radius: 12
        color: KivTheme.accent

        Text {
            id: _text

            objectName: "agentUserBubble"
            x: 12
            y: 8
            // The question's own one-line width, wrapped only past the room the row leaves;
            // implicitWidth stays the unwrapped width whatever the text was before.
            width: Math.min(implicitWidth, Math.max(0, root.width - 60 - 24))
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            font.weight: Font.Medium
            color: KivTheme.onAccent
        }
    }
}
