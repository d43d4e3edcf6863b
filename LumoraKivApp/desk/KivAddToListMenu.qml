pragma ComponentBehavior: Bound
import QtQml.Models
import QtQuick
import QtQuick.Controls
import LumoraKiv

// "Add to List": files one person into a group or a list with fixed members. A host keeps this
// item beside its overflow menu and adds `menu` to it as a submenu:
//     KivAddToListMenu { id: _addToList; appState: ...; handleID: ... }
//     KivMenu { id: _overflow; Component.onCompleted: _overflow.addMenu(_addToList.menu) }
// Its entries are made when it opens and let go when it closes.
Item {
    id: root

    required property KivAppState appState
    required property string handleID
    readonly property KivMenu menu: _menu

    KivAddToListModel {
        id: _model
        appState: root.appState
        handleID: root.handleID
        active: _private.open
    }
    QtObject {
        id: _private

        property bool open: false
    }
    KivMenu {
        id: _menu

        objectName: "addToListMenu"
        title: "Add to List"
        onAboutToShow: _private.open = true
        onClosed: _private.open = false

        Instantiator {
            model: _model.entries
            onObjectAdded: (index, object) => _menu.insertItem(index, object)
            onObjectRemoved: (index, object) => _menu.removeItem(object)

            delegate: KivMenuItem {
                id: _entry

                required property var modelData
                required property int index

                objectName: "addToListEntry_" + _entry.index
                label: _entry.modelData.name
                checkable: true
                checked: _entry.modelData.marked
                onTriggered: _model.choose(_entry.index)

                // The lists stand apart from the groups above them.
                Rectangle {
                    objectName: "addToListDivider"
                    visible: _entry.modelData.divider
                    width: _entry.width
                    height: 1
                    color: KivTheme.line
                }
            }
        }
    }
}
