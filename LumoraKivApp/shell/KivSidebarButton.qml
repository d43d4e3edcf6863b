pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// One page button of the sidebar: icon, title and, when given, a count; selected when its tab
// is the state's tab.
AbstractButton {
    id: root

    required property string title
    required property bool selected
    property string symbol
    property bool brandIcon: false
    property int count: 0

    Accessible.name: root.title
    Accessible.role: Accessible.PageTab
    Accessible.selected: root.selected
    implicitHeight: 35
    leftInset: 10
    rightInset: 10
    leftPadding: 20
    rightPadding: 20

    background: Rectangle {
        radius: 8
        color: root.selected ? KivTheme.elevated : "transparent"
    }
    contentItem: RowLayout {
        spacing: 9

        Item {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18

            KivSymbol {
                anchors.centerIn: parent
                visible: !root.brandIcon
                name: root.symbol
                pointSize: 15
                color: root.selected ? KivTheme.ink : KivTheme.mutedInk
            }
            KivMark {
                anchors.centerIn: parent
                visible: root.brandIcon
                size: 15
                width: 15
                height: 15
                waterline: 0.44
                displacement: 0.08
            }
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 13
            font.weight: root.selected ? Font.DemiBold : Font.Normal
            color: KivTheme.ink
        }
        Rectangle {
            objectName: "countBadge"
            visible: root.count > 0
            implicitWidth: _count.implicitWidth + 14
            implicitHeight: _count.implicitHeight + 6
            radius: height / 2
            color: Qt.rgba(KivTheme.accent.r, KivTheme.accent.g, KivTheme.accent.b, 0.12)

            Text {
                id: _count
                objectName: "countBadgeText"
                horizontalAlignment: Text.AlignLeft
                anchors.centerIn: parent
                text: root.count
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.bold: true
                color: KivTheme.accent
            }
        }
    }
}
