pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import LumoraKiv

// One figure with its caption in a rounded tile; a long figure shrinks to 70 % before eliding.
Rectangle {
    id: root

    required property string value
    required property string label
    property color tint: KivTheme.ink

    implicitWidth: Math.max(92, _column.implicitWidth + 28)
    implicitHeight: _column.implicitHeight + 24
    radius: 12
    color: KivTheme.elevated

    ColumnLayout {
        id: _column

        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 3

        Text {
            objectName: "statValue"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft // a right-to-left figure or name too
            text: root.value
            textFormat: Text.PlainText
            font.pixelSize: 19
            font.weight: Font.Bold
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 13
            elide: Text.ElideRight
            maximumLineCount: 1
            color: root.tint
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            text: root.label
            textFormat: Text.PlainText
            font.pixelSize: 10
            font.weight: Font.DemiBold
            color: KivTheme.mutedInk
        }
    }
}
