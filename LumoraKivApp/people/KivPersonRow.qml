pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// One person on the People tab: a click anywhere outside the ellipsis opens their page.
AbstractButton {
    id: root

    required property var row
    property string dateText
    required property KivContactsModel model

    signal menuRequested(Item button)

    objectName: "personRow_" + (root.row.rowID ?? "")
    topPadding: 5
    bottomPadding: 5
    Accessible.name: root.row.name ?? ""
    onClicked: root.model.select(root.row.rowID ?? "")

    contentItem: RowLayout {
        spacing: 13

        KivContactMonogram {
            name: root.row.name ?? ""
            size: 36
            // Kept personal: grey rather than faded, so its letters still read.
            color: root.row.personal ? KivTheme.mutedInk : KivTheme.accent
        }
        KivPeopleRowColumns {
            Layout.fillWidth: true
            row: root.row
            dateText: root.dateText
            onMenuRequested: button => root.menuRequested(button)
        }
    }
}
