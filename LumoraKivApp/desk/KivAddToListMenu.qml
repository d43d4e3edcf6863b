pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import LumoraKiv

// "Add to List": files one person into a group or a list with fixed members. A host keeps this
// item beside its overflow menu and adds `menu` to it as a submenu:
//     KivAddToListMenu { id: _addToList; appState: ...; handleID: ... }
//     KivMenu { id: _overflow; Component.onCompleted: _overflow.addMenu(_addToList.menu) }
// Its entries are read when it opens and let go when it closes; only those in sight are made.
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
    KivListMenu {
        id: _menu

        objectName: "addToListMenu"
        title: "Add to List"
        entries: _model.entries
        entryName: (entry, index) => "addToListEntry_" + index
        onAboutToShow: _private.open = true
        onClosed: _private.open = false
        onChosen: index => _model.choose(index)
    }
}
