// Not bound: Qt 6.4's Loader refuses to create a bound component ("outside its creation
// context"), and the pages below only read the root's own properties.
import QtQuick
import QtQuick.Layouts
import LumoraKiv

// The detail column while the state's detail is set: the person page, the page of a group or
// saved list, or, when that list is gone, a note with the way back. A new selection builds a
// new page, so a page's own values (an open editor, the delete question) start afresh.
Rectangle {
    id: root

    required property KivAppState appState

    objectName: "detailHost"
    color: KivTheme.paper
    // Escape anywhere on the page goes back, as the page's back control does.
    Keys.onEscapePressed: _back.back()

    KivListPageModel {
        id: _list

        appState: root.appState
        kind: root.appState.detailKind === "person" ? "" : root.appState.detailKind
        listID: root.appState.detailValue
    }
    KivBackBarModel {
        id: _back
        appState: root.appState
    }
    Connections {
        function onDetailChanged() {
            _page.active = false;
            _page.active = true;
        }

        target: root.appState
    }
    Loader {
        id: _page

        anchors.fill: parent
        sourceComponent: root.appState.detailKind === "person" ? _person : _list.exists ? _listPage : null
    }
    Component {
        id: _person

        KivPersonPageView {
            appState: root.appState
            handleID: root.appState.detailValue
        }
    }
    Component {
        id: _listPage

        KivListPageView {
            appState: root.appState
            model: _list
        }
    }
    // The group or list named by the selection is gone.
    ColumnLayout {
        objectName: "listMissing"
        anchors.centerIn: parent
        visible: root.appState.detailKind !== "" && root.appState.detailKind !== "person" && !_list.exists
        spacing: 8

        Text {
            horizontalAlignment: Text.AlignLeft
            Layout.alignment: Qt.AlignHCenter
            text: "That list is gone."
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: KivTheme.ink
        }
        KivButton {
            objectName: "listMissingBack"
            Layout.alignment: Qt.AlignHCenter
            text: "Back"
            onClicked: _back.back()
        }
    }
}
