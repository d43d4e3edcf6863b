pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import LumoraKiv

// A menu over a list of any length (the groups and lists a person can be filed into): the
// entries scroll inside the kit's menu and only those in sight are made, so it opens as fast
// with 300 entries as with 3. Up and Down move the highlight (the entries' focus, as in every
// kit menu), Return or Space chooses, the wheel scrolls; as a submenu, Left (Right when
// mirrored) goes back to its menu. Choosing sends `chosen`, then closes the whole menu.
//
// `entries`: {name, marked (drawn with a check mark), divider (a line above it)} per entry;
// `entryName(entry, index)` gives each entry's objectName. A host whose entries cost something
// to read binds them to `showing`, so they are read only while the menu shows.
KivMenu {
    id: root

    property var entries: []
    property var entryName: (entry, index) => root.objectName + "Entry_" + index
    // How many entries show before the list scrolls.
    property int rowsInSight: 12
    readonly property bool showing: _private.open

    signal chosen(int index)

    function choose(index: int) {
        if (index < 0 || index >= _list.count)
            return;
        root.chosen(index);
        root.dismiss();
    }

    width: Math.min(260, root.maximumWidth)
    onAboutToShow: _private.open = true
    onOpened: {
        _list.currentIndex = _list.count > 0 ? 0 : -1;
        _list.positionViewAtBeginning();
        _list.forceActiveFocus();
    }
    onClosed: _private.open = false

    QtObject {
        id: _private

        // From the moment it is asked to show until it has closed.
        property bool open: false
    }

    contentItem: ListView {
        id: _list

        objectName: root.objectName + "List"
        // Half an entry past the last in sight: a list that goes on shows it does.
        implicitHeight: Math.min(_list.contentHeight, (root.rowsInSight + 0.5) * 26)
        focus: true
        clip: true
        reuseItems: true
        cacheBuffer: 0
        boundsBehavior: Flickable.StopAtBounds
        highlightMoveDuration: 0
        model: _private.open ? root.entries : []
        Accessible.role: Accessible.List
        Accessible.name: root.title
        ScrollBar.vertical: ScrollBar {}

        Keys.onUpPressed: _list.decrementCurrentIndex()
        Keys.onDownPressed: _list.incrementCurrentIndex()
        Keys.onReturnPressed: root.choose(_list.currentIndex)
        Keys.onEnterPressed: root.choose(_list.currentIndex)
        Keys.onSpacePressed: root.choose(_list.currentIndex)
        Keys.onPressed: event => {
            const back = root.mirrored ? Qt.Key_Right : Qt.Key_Left;
            if (event.key === back && root.parent && root.parent.subMenu === root) {
                root.close();
                event.accepted = true;
            }
        }

        delegate: KivMenuItem {
            id: _entry

            required property var modelData
            required property int index

            objectName: root.entryName(_entry.modelData, _entry.index)
            width: ListView.view.width
            label: _entry.modelData.name
            // Shown, not toggled: the menu closes on a choice and the state marks it next time.
            checked: _entry.modelData.marked === true
            highlighted: ListView.isCurrentItem
            Accessible.checkable: _entry.modelData.marked !== undefined
            Accessible.checked: _entry.checked
            // An entry waiting for reuse is out of sight, and out of reach of assistive tools.
            ListView.onPooled: _entry.visible = false
            ListView.onReused: _entry.visible = true
            onHoveredChanged: {
                if (_entry.hovered)
                    _list.currentIndex = _entry.index;
            }
            onTriggered: root.choose(_entry.index)

            Rectangle {
                objectName: "listMenuDivider"
                visible: _entry.modelData.divider === true
                width: _entry.width
                height: 1
                color: KivTheme.line
            }
        }
    }
}
