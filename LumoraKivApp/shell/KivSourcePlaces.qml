pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import LumoraKiv

// Where the other applications' databases are looked for, one row each, and how a copy gets
// there. Shown where the databases are copies, not a Mac's own.
Rectangle {
    id: root

    // [{key, name, path, files}]
    required property var places
    required property string instructions

    implicitHeight: _column.implicitHeight + 28
    radius: 10
    color: KivTheme.surface

    ColumnLayout {
        id: _column

        x: 14
        y: 14
        width: root.width - 28
        spacing: 10

        Repeater {
            model: root.places

            ColumnLayout {
                id: _place

                required property var modelData

                Layout.fillWidth: true
                spacing: 2

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    Text {
                        horizontalAlignment: Text.AlignLeft
                        text: _place.modelData.name
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: KivTheme.ink
                    }
                    Text {
                        objectName: "sourcePath_" + _place.modelData.key
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        text: _place.modelData.path
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font.pixelSize: 12
                        font.family: "monospace"
                        color: KivTheme.ink
                    }
                }
                Text {
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    text: _place.modelData.files
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: KivTheme.mutedInk
                }
            }
        }
        Text {
            objectName: "copyInstructions"
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            text: root.instructions
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: KivTheme.ink
        }
    }
}
