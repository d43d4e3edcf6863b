pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import LumoraKiv

// One group conversation on the People tab; it has no page, so a click on it does nothing.
Item {
    id: root

    required property var row
    property string dateText

    signal menuRequested(Item button)

    objectName: "groupRow_" + (root.row.rowID ?? "")
    implicitHeight: _layout.implicitHeight + 10

    QtObject {
        id: _private

        readonly property color tint: root.row.personal ? KivTheme.mutedInk : KivTheme.accent
    }
    RowLayout {
        id: _layout

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        // As a person row's, so the columns line up across both kinds.
        spacing: 13

        Rectangle {
            implicitWidth: 36
            implicitHeight: 36
            radius: 18
            color: Qt.rgba(_private.tint.r, _private.tint.g, _private.tint.b, 0.1)
            // Kept personal: the picture fades; the texts only turn muted, so they still read.
            opacity: root.row.personal ? 0.75 : 1

            KivSymbol {
                anchors.centerIn: parent
                name: "person.2.fill"
                pointSize: 13
                color: _private.tint
            }
        }
        KivPeopleRowColumns {
            Layout.fillWidth: true
            row: root.row
            dateText: root.dateText
            onMenuRequested: button => root.menuRequested(button)
        }
    }
}
