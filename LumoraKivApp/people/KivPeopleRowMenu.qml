pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import LumoraKiv

// The one menu of the People rows: open in Messages (people only), ask Ostrel, keep personal or
// treat as work, add to a list. show() points it at a row and opens it under the row's button.
Item {
    id: root

    required property KivAppState appState
    required property KivContactsModel model

    function show(button: Item, row: var) {
        _private.row = row;
        _menu.popup(button, 0, button.height);
    }

    QtObject {
        id: _private

        property var row: ({})
        readonly property string handleID: _private.row.handleID ?? ""
        readonly property string name: _private.row.name ?? ""
        readonly property bool personal: _private.row.personal ?? false
        readonly property bool isGroup: _private.row.isGroup ?? false
    }
    Menu {
        id: _menu

        objectName: "peopleRowMenu"
        Component.onCompleted: _menu.addMenu(_addToList.menu)

        MenuItem {
            objectName: "peopleOpenInMessages"
            text: "Open in Messages"
            visible: !_private.isGroup
            height: visible ? implicitHeight : 0
            onTriggered: root.model.openMessages(_private.handleID)
        }
        MenuItem {
            id: _ask

            objectName: "peopleAskOstrel"
            text: "Ask Ostrel about " + _private.name
            onTriggered: root.model.askAbout(_private.name)

            // The name is the user's data: never read as markup.
            contentItem: Text {
                leftPadding: _ask.indicator ? _ask.indicator.width + _ask.spacing : 0
                text: _ask.text
                textFormat: Text.PlainText
                font: _ask.font
                color: KivTheme.ink
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
        }
        MenuItem {
            objectName: "peopleTogglePersonal"
            text: _private.personal ? "Treat as work" : "Keep personal"
            onTriggered: root.model.setPersonal(_private.handleID, !_private.personal)
        }
    }
    // After the menu: children go in order, and the menu must let go of this submenu before it goes.
    KivAddToListMenu {
        id: _addToList
        appState: root.appState
        handleID: _private.handleID
    }
}
