pragma ComponentBehavior: Bound
import QtQuick
import LumoraKiv

// Numbered setup steps, then the caller's buttons, then an optional footnote.
Column {
    id: root

    property var steps: []
    property string footnote: ""
    default property alias actions: _actions.data

    spacing: 8

    Repeater {
        model: root.steps

        delegate: Row {
            id: _step

            required property int index
            required property string modelData

            objectName: "setupStep"
            spacing: 8

            Rectangle {
                width: 15
                height: 15
                radius: 7.5
                color: KivTheme.accent

                Text {
                    horizontalAlignment: Text.AlignLeft
                    anchors.centerIn: parent
                    text: String(_step.index + 1)
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    font.bold: true
                    color: KivTheme.onAccent
                }
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                width: root.width - 23
                text: _step.modelData
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: KivTheme.mutedInk
            }
        }
    }
    Row {
        id: _actions

        objectName: "setupActions"
        topPadding: 2
        spacing: 10
    }
    Text {
        objectName: "setupFootnote"
        horizontalAlignment: Text.AlignLeft
        visible: root.footnote !== ""
        width: root.width
        text: root.footnote
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: KivTheme.mutedInk
    }
}
