pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The list page's header: the list's symbol on its accent disc, name and definition, and the
// controls Ask Ostrel, the rhythm of the list and the menu with "Delete list".
RowLayout {
    id: root

    required property KivAppState appState
    required property KivListPageModel model

    signal deleteRequested

    spacing: 16

    Rectangle {
        readonly property color accent: KivTheme.groupAccent(root.model.accent)

        implicitWidth: 52
        implicitHeight: 52
        radius: 26
        color: Qt.rgba(accent.r, accent.g, accent.b, 0.11)

        KivSymbol {
            anchors.centerIn: parent
            name: root.model.symbol
            pointSize: 20
            color: parent.accent
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4

        Text {
            objectName: "listName"
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            text: root.model.name
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 26
            font.weight: Font.Bold
            color: KivTheme.ink
        }
        Text {
            objectName: "listDefinition"
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            text: root.model.definition
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.pixelSize: 12
            color: KivTheme.mutedInk
        }
    }
    RowLayout {
        Layout.alignment: Qt.AlignVCenter
        spacing: 10

        KivButton {
            objectName: "listAskButton"
            text: "Ask Ostrel"
            prominent: true
            font.pixelSize: 12
            onClicked: root.model.askOstrel()
        }
        KivSectionLabel {
            text: "Rhythm"
        }
        KivRhythmPicker {
            appState: root.appState
            key: root.model.listKey
        }
        KivIconButton {
            id: _more

            objectName: "listMenuButton"
            Accessible.name: "More"
            symbol: "ellipsis.circle"
            symbolSize: 17
            tint: KivTheme.mutedInk
            onClicked: _menu.popup(_more, 0, _more.height)
        }
    }
    KivMenu {
        id: _menu

        objectName: "listMenu"

        KivMenuItem {
            objectName: "listDeleteItem"
            label: "Delete list"
            onTriggered: root.deleteRequested()
        }
    }
}
