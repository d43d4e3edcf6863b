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
    KivMenu {
        id: _menu

        objectName: "peopleRowMenu"
        Component.onCompleted: _menu.addMenu(_addToList.menu)

        KivMenuItem {
            objectName: "peopleOpenInMessages"
            label: "Open in Messages"
            visible: !_private.isGroup
            height: visible ? implicitHeight : 0
            onTriggered: root.model.openMessages(_private.handleID)
        }
        KivMenuItem {
            objectName: "peopleAskOstrel"
            label: root.model.askText(_private.name)
            onTriggered: root.model.askAbout(_private.name)
        }
        KivMenuItem {
            objectName: "peopleTogglePersonal"
            label: _private.personal ? "Treat as work" : "Keep personal"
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
