pragma ComponentBehavior: Bound
import QtQuick
import LumoraKiv

// The user's question, right-aligned on an accent bubble, at least 60 free on its left. Placed
// by hand: a row layout kept the width the bubble had when the question was still empty.
Item {
    id: root

    required property string text

    implicitHeight: _fill.height

    Rectangle {
        id: _fill

        objectName: "agentUserBubbleFill"
        x: root.width - width
        width: _text.width + 24
        height: _text.height + 16
        radius: 12
        color: KivTheme.accent

        Text {
            id: _text

            objectName: "agentUserBubble"
            horizontalAlignment: Text.AlignLeft
            x: 12
            y: 8
            // The question's own one-line width, wrapped only past the room the row leaves.
            width: Math.min(Math.ceil(_metrics.advanceWidth) + 1, Math.max(0, root.width - 60 - 24))
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            font.weight: Font.Medium
            color: KivTheme.onAccent
        }
        TextMetrics {
            id: _metrics

            font: _text.font
            text: root.text
        }
    }
}
