pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import LumoraKiv

// One card of the draft sheet's evidence: a label with its symbol, then the caller's content.
Rectangle {
    id: root

    required property string title
    property string symbol
    property real spacing: 9
    default property alias content: _column.data

    implicitHeight: _column.implicitHeight + 26
    radius: 11
    color: Qt.rgba(KivTheme.paper.r, KivTheme.paper.g, KivTheme.paper.b, 0.8)

    ColumnLayout {
        id: _column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 13
        spacing: root.spacing

        RowLayout {
            spacing: 5

            KivSymbol {
                name: root.symbol
                color: KivTheme.accent
                pointSize: 9.5
                implicitWidth: 11
                implicitHeight: 11
            }
            Text {
                objectName: "cardTitle"
                horizontalAlignment: Text.AlignLeft
                text: root.title
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.bold: true
                font.letterSpacing: 0.5
                color: KivTheme.accent
            }
        }
    }
}
