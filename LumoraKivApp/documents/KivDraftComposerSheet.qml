// Not bound: Qt 6.4's Loader refuses to create a bound component ("outside its creation
// context").
import QtQuick
import QtQuick.Controls
import LumoraKiv

// The reply sheet as a page presents it: present() opens it for one relationship and goal. Each
// presentation builds a fresh view (and so a fresh engine); closing destroys it, which stops
// its engine, so nothing of a running draft arrives after the close.
Item {
    id: root

    required property KivAppState appState
    // What the sheet was last presented with.
    property string handleID
    property string personName
    property string goal
    readonly property alias opened: _popup.opened

    // An empty name shows the relationship's own name for the handle.
    function present(handleID: string, personName: string, goal: string) {
        root.handleID = handleID;
        root.personName = personName;
        root.goal = goal;
        _popup.open();
    }
    function close() {
        _popup.close();
    }

    KivSheet {
        id: _popup
        objectName: "draftComposerPopup"
        preferredWidth: 980
        preferredHeight: 680

        Loader {
            anchors.fill: parent
            active: _popup.opened || _popup.visible
            sourceComponent: KivDraftComposerView {
                appState: root.appState
                handleID: root.handleID
                personName: root.personName
                goal: root.goal
                onCloseRequested: _popup.close()
            }
        }
    }
}
