pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// A person picker over any number of people: a search field above a list that makes only the
// rows in sight. Typing narrows the list; Up and Down move the highlight, Return chooses it; a
// click chooses a row. The host sets its model's people while it is open.
KivPopup {
    id: root

    required property KivPeopleFilterModel people
    property string searchName: "Search people"

    signal chosen(string handleID)

    function chooseCurrent() {
        const handle = root.people.handleAt(_list.currentIndex);
        if (handle.length > 0)
            root.chosen(handle);
    }

    width: 320
    height: 360
    padding: 8
    onAboutToShow: {
        _search.text = "";
        _list.currentIndex = 0;
    }
    onOpened: _search.forceActiveFocus()

    contentItem: ColumnLayout {
        spacing: 6

        KivTextField {
            id: _search
            objectName: root.objectName + "Search"
            Layout.fillWidth: true
            placeholderText: root.searchName
            Accessible.name: root.searchName
            focus: true
            onTextEdited: {
                root.people.filterText = _search.text;
                _list.currentIndex = root.people.count > 0 ? 0 : -1;
            }
            Keys.onDownPressed: _list.incrementCurrentIndex()
            Keys.onUpPressed: _list.decrementCurrentIndex()
            Keys.onReturnPressed: root.chooseCurrent()
            Keys.onEnterPressed: root.chooseCurrent()
        }
        ListView {
            id: _list
            objectName: root.objectName + "List"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: root.people.count > 0
            clip: true
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            highlightMoveDuration: 0
            model: root.people
            ScrollBar.vertical: ScrollBar {}

            delegate: AbstractButton {
                id: _row

                required property string handleID
                required property string name
                required property int index

                readonly property bool current: ListView.isCurrentItem

                objectName: "choose_" + _row.handleID
                width: ListView.view.width
                implicitHeight: 30
                leftPadding: 10
                rightPadding: 10
                focusPolicy: Qt.NoFocus
                hoverEnabled: true
                Accessible.role: Accessible.ListItem
                Accessible.name: _row.name
                // A row waiting for reuse is out of sight, and out of reach of assistive tools.
                ListView.onPooled: _row.visible = false
                ListView.onReused: _row.visible = true
                onClicked: root.chosen(_row.handleID)
                onHoveredChanged: {
                    if (_row.hovered)
                        _list.currentIndex = _row.index;
                }

                background: Rectangle {
                    radius: 5
                    color: _row.current ? KivTheme.accent : "transparent"
                }
                contentItem: Text {
                    text: _row.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 13
                    color: _row.current ? KivTheme.onAccent : KivTheme.ink
                }
            }
        }
        Text {
            objectName: root.objectName + "NoMatch"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: root.people.count === 0
            text: "No one matches"
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 12
            color: KivTheme.mutedInk
        }
    }
}
