// Not bound: Qt 6.4's Loader refuses to create a bound component ("outside its creation
// context").
import QtQuick
import QtQuick.Controls
import LumoraKiv

// The reminder sheets as a page presents them: presentAdd() for a new reminder about a person,
// presentEdit() for a stored one. Each presentation builds a fresh editor; closing drops it and
// with it any unsaved edit.
Item {
    id: root

    required property KivAppState appState
    // What the sheet was last presented with; reminderID is empty for the add sheet.
    property string handleID
    property string personName
    property var initialTitle
    property string reminderID
    property bool editing: false
    readonly property alias opened: _popup.opened

    // The sheet went away, whichever way it was closed.
    signal closed

    // `initialTitle` undefined: "Follow up with <name>".
    function presentAdd(handleID: string, personName: string, initialTitle) {
        root.editing = false;
        root.reminderID = "";
        root.handleID = handleID;
        root.personName = personName;
        root.initialTitle = initialTitle;
        _popup.open();
    }
    function presentEdit(reminderID: string) {
        root.editing = true;
        root.reminderID = reminderID;
        _popup.open();
    }
    function close() {
        _popup.close();
    }

    KivSheet {
        id: _popup
        objectName: "reminderPopup"
        onClosed: root.closed()

        Loader {
            // The editor's title field takes the first focus.
            focus: true
            active: _popup.opened || _popup.visible
            sourceComponent: root.editing ? _editSheet : _addSheet
        }
    }
    Component {
        id: _addSheet
        KivReminderEditor {
            appState: root.appState
            handleID: root.handleID
            personName: root.personName
            initialTitle: root.initialTitle
            onCloseRequested: _popup.close()
        }
    }
    Component {
        id: _editSheet
        KivScheduledReminderEditor {
            appState: root.appState
            reminderID: root.reminderID
            onCloseRequested: _popup.close()
        }
    }
}
