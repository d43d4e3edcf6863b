pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The columns a person row and a group row share after their icon: identity, activity, status,
// and the ellipsis button that asks for the row menu.
RowLayout {
    id: root

    required property var row
    property string dateText
    property bool dimmed: root.row.personal ?? false

    signal menuRequested(Item button)

    spacing: 13

    // The identity and status columns keep one width in every row, so the activity column
    // starts at the same place down the list whatever each row's texts.
    ColumnLayout {
        Layout.minimumWidth: 180
        Layout.preferredWidth: 180
        Layout.maximumWidth: 180
        spacing: 3

        // Names keep to the leading edge, beside the monogram, whatever their direction.
        Text {
            objectName: "peopleRowName"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            text: root.row.name ?? ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: root.dimmed ? KivTheme.mutedInk : KivTheme.ink
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            text: root.row.groupLine ?? ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 12
            color: KivTheme.mutedInk
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 3

        Text {
            objectName: "peopleRowHeadline"
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            text: root.row.headline ?? ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 12
            font.weight: root.row.hasWork ? Font.DemiBold : Font.Normal
            color: root.row.hasWork && !root.dimmed ? KivTheme.ink : KivTheme.mutedInk
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            visible: root.row.hasWork ?? false
            text: root.row.preview ?? ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 11
            color: KivTheme.mutedInk
        }
    }
    ColumnLayout {
        Layout.minimumWidth: 104
        Layout.preferredWidth: 104
        Layout.maximumWidth: 104
        spacing: 3

        Text {
            objectName: "peopleRowStatus"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignRight
            text: root.row.status ?? ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: root.row.statusAccent && !root.dimmed ? KivTheme.accent : KivTheme.mutedInk
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignRight
            text: root.dateText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 11
            color: KivTheme.mutedInk
        }
    }
    AbstractButton {
        id: _menuButton

        objectName: "peopleRowMenuButton_" + (root.row.rowID ?? "")
        implicitWidth: 28
        implicitHeight: 28
        Accessible.name: "More actions for " + (root.row.name ?? "")
        onClicked: root.menuRequested(_menuButton)

        contentItem: Text {
            text: "\u2022\u2022\u2022"
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: KivTheme.mutedInk
        }
    }
}
