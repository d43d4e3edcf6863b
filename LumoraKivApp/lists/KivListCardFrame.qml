pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The tile every Lists card shares: a tinted symbol badge, two lines of text, the card's own
// middle element, the number of people and a chevron. The whole tile is one button.
AbstractButton {
    id: root

    property string symbol
    property color tint: KivTheme.accent
    property string title
    property string detail
    property string countText
    // The system cards' titles wrap; list and group names keep to one line.
    property bool titleWraps: false
    property color fill: KivTheme.elevated
    property color outline: "transparent"
    property real outlineWidth: 0
    // Group cards take plain-text drops anywhere on the tile.
    property bool acceptsDrops: false
    readonly property bool dropHovered: _drop.containsDrag
    // The quieter texts read on whatever the tile is filled with (a tint under a dragged person).
    readonly property color mutedInk: KivTheme.readableOn(KivTheme.mutedInk, Qt.tint(KivTheme.paper, root.fill))
    default property alias middle: _middle.data

    signal textDropped(var drop)

    padding: 14
    hoverEnabled: false
    Accessible.name: root.title + ", " + root.countText
    implicitHeight: Math.max(66, implicitContentHeight + topPadding + bottomPadding)

    background: Rectangle {
        radius: 12
        color: root.fill
        border.color: root.outline
        border.width: root.outlineWidth

        DropArea {
            id: _drop
            objectName: "cardDropArea"
            anchors.fill: parent
            enabled: root.acceptsDrops
            keys: ["text/plain"]
            onDropped: drop => root.textDropped(drop)
        }
    }
    contentItem: RowLayout {
        spacing: 14

        Rectangle {
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            radius: 18
            color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.1)

            KivSymbol {
                anchors.centerIn: parent
                name: root.symbol
                pointSize: 14
                color: root.tint
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            // Title and detail keep to the leading edge, so a right-to-left name reads beside the
            // symbol instead of flipping to the column's far edge.
            Text {
                objectName: "cardTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: root.title
                textFormat: Text.PlainText
                wrapMode: root.titleWraps ? Text.Wrap : Text.NoWrap
                elide: root.titleWraps ? Text.ElideNone : Text.ElideRight
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: KivTheme.ink
            }
            Text {
                objectName: "cardDetail"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: root.detail
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.pixelSize: 12
                color: root.mutedInk
            }
        }
        Item {
            id: _middle
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            Layout.preferredWidth: childrenRect.width
            Layout.preferredHeight: childrenRect.height
        }
        Text {
            objectName: "cardCount"
            Layout.preferredWidth: 70
            text: root.countText
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignRight
            font.pixelSize: 11
            color: root.mutedInk
        }
        KivSymbol {
            name: "chevron.right"
            pointSize: 10
            color: KivTheme.mutedInk
        }
    }
}
