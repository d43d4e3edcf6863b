pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// One group's sheet: its header as it was when opened, the keep-in-touch band, the members (each
// can be dragged out as its handle, moved to another group or taken out) and a searchable picker
// that adds a person on no list yet. Deleting asks first. The members' list and the picker make
// only the rows in sight; the one Move menu is filled for the member it is opened for.
Rectangle {
    id: root

    required property KivAppState appState
    required property string groupID

    signal dismissed

    objectName: "groupDetailSheet"
    implicitWidth: 620
    implicitHeight: 580
    color: KivTheme.paper

    KivGroupDetailModel {
        id: _model
        objectName: "groupDetailModel"
        appState: root.appState
        groupID: root.groupID
    }
    QtObject {
        id: _private

        readonly property color accentColor: KivTheme.groupAccent(_model.accent)
        readonly property bool hasMembers: _model.members.count > 0
    }
    // Escape closes the top layer only: an open picker, menu or question first.
    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: !_confirm.visible && !_picker.visible && !_moveMenu.visible
        onActivated: root.dismissed()
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: KivTheme.line
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 22
            spacing: 10

            Rectangle {
                Layout.preferredWidth: 38
                Layout.preferredHeight: 38
                radius: 19
                color: Qt.rgba(_private.accentColor.r, _private.accentColor.g, _private.accentColor.b, 0.12)

                KivSymbol {
                    anchors.centerIn: parent
                    name: _model.symbol
                    pointSize: 16
                    color: _private.accentColor
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Text {
                    objectName: "groupDetailName"
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    text: _model.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 21
                    font.bold: true
                    color: KivTheme.ink
                }
                Text {
                    objectName: "groupDetailCount"
                    horizontalAlignment: Text.AlignLeft
                    text: _model.countText
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: KivTheme.mutedInk
                }
            }
            KivListIconButton {
                objectName: "deleteGroupButton"
                symbol: "trash"
                help: "Delete group"
                onClicked: _confirm.open()
            }
            KivListIconButton {
                objectName: "closeGroupButton"
                symbol: "xmark"
                help: "Close"
                onClicked: root.dismissed()
            }
        }
        Divider {}
        KivListPulseSection {
            Layout.fillWidth: true
            visible: _private.hasMembers
            appState: root.appState
            listKey: _model.listKey
            memberHandleIDs: _model.memberHandleIDs
            accent: _private.accentColor
        }
        Divider {
            visible: _private.hasMembers
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "groupEmptyState"
                anchors.centerIn: parent
                visible: !_private.hasMembers
                spacing: 9

                KivSymbol {
                    Layout.alignment: Qt.AlignHCenter
                    name: "person.crop.circle.badge.plus"
                    pointSize: 27
                    color: _private.accentColor
                }
                Text {
                    horizontalAlignment: Text.AlignLeft
                    text: "Drop or add contacts to this group"
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: KivTheme.ink
                }
            }
            ListView {
                id: _list
                objectName: "groupMembers"
                anchors.fill: parent
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                visible: _private.hasMembers
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                reuseItems: true
                model: _model.members
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AsNeeded
                }

                delegate: Item {
                    id: _row

                    required property string handleID
                    required property string name
                    required property string preview

                    objectName: "memberRow_" + _row.handleID
                    width: ListView.view.width
                    implicitHeight: _rowContent.implicitHeight + 8
                    Accessible.role: Accessible.Graphic
                    Accessible.name: _row.name + ", drag onto a list"
                    Drag.dragType: Drag.Automatic
                    Drag.supportedActions: Qt.CopyAction | Qt.MoveAction
                    Drag.mimeData: ({
                            "text/plain": _row.handleID
                        })
                    Drag.active: _rowDrag.active
                    // A row waiting for reuse is out of sight, and out of reach of assistive tools.
                    ListView.onPooled: _row.visible = false
                    ListView.onReused: _row.visible = true

                    DragHandler {
                        id: _rowDrag
                        target: null
                    }
                    RowLayout {
                        id: _rowContent
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 22
                        anchors.rightMargin: 22
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 11

                        KivContactMonogram {
                            name: _row.name
                            size: 34
                            color: _private.accentColor
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2

                            Text {
                                horizontalAlignment: Text.AlignLeft
                                Layout.fillWidth: true
                                text: _row.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: KivTheme.ink
                            }
                            Text {
                                horizontalAlignment: Text.AlignLeft
                                Layout.fillWidth: true
                                text: _row.preview
                                textFormat: Text.PlainText
                                maximumLineCount: 1
                                elide: Text.ElideRight
                                font.pixelSize: 11
                                color: KivTheme.mutedInk
                            }
                        }
                        KivButton {
                            id: _moveButton
                            objectName: "moveButton_" + _row.handleID
                            text: "Move"
                            font.pixelSize: 11
                            Accessible.name: "Move " + _row.name
                            onClicked: {
                                _moveMenu.handleID = _row.handleID;
                                _moveMenu.popup(_moveButton, 0, _moveButton.height);
                            }
                        }
                        KivListIconButton {
                            objectName: "memberOpen_" + _row.handleID
                            symbol: "arrow.up.right.square"
                            help: "Open Messages"
                            Accessible.name: "Open Messages with " + _row.name
                            onClicked: _model.openConversation(_row.handleID)
                        }
                    }
                }
            }
        }
        Divider {
            visible: _model.ungroupedCount > 0
        }
        RowLayout {
            objectName: "addContactRow"
            Layout.fillWidth: true
            Layout.margins: 16
            visible: _model.ungroupedCount > 0

            Text {
                horizontalAlignment: Text.AlignLeft
                text: "ADD AN UNSORTED CONTACT"
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.bold: true
                font.letterSpacing: 0.7
                color: KivTheme.mutedInk
            }
            Item {
                Layout.fillWidth: true
            }
            KivButton {
                id: _chooseButton
                objectName: "chooseContactButton"
                text: "Choose contact"
                font.pixelSize: 11
                onClicked: _picker.open()

                KivPersonPicker {
                    id: _picker
                    objectName: "chooseContactPicker"
                    x: _chooseButton.width - width
                    y: -height
                    people: _model.candidates
                    searchName: "Search unsorted contacts"
                    onAboutToShow: _model.choosing = true
                    onClosed: _model.choosing = false
                    onChosen: handleID => {
                        _picker.close();
                        _model.add(handleID);
                    }
                }
            }
        }
    }
    // The members' one Move menu: the other groups, read as it opens for the member it opens for,
    // then "Remove from group".
    KivListMenu {
        id: _moveMenu

        property string handleID

        objectName: "moveMenu"
        title: "Move to"
        entries: _moveMenu.showing && _moveMenu.handleID.length > 0
                 ? _model.otherGroups.concat([{ name: "Remove from group", divider: true }]) : []
        entryName: (entry, index) => entry.id ? "moveTo_" + _moveMenu.handleID + "_" + entry.id : "removeFromGroup"
        onClosed: _moveMenu.handleID = ""
        onChosen: index => {
            const entry = _moveMenu.entries[index];
            if (entry.id)
                _model.moveTo(_moveMenu.handleID, entry.id);
            else
                _model.removeFromGroup(_moveMenu.handleID);
        }
    }
    KivPopup {
        id: _confirm
        objectName: "deleteGroupConfirm"
        anchors.centerIn: parent
        width: 360
        modal: true
        closePolicy: Popup.CloseOnEscape
        padding: 20

        contentItem: ColumnLayout {
            spacing: 10

            Text {
                objectName: "deleteGroupTitle"
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                text: _model.deleteTitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 15
                font.bold: true
                color: KivTheme.ink
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                text: "People will become unsorted. Nothing is deleted from Contacts or Messages."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: KivTheme.mutedInk
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 6

                Item {
                    Layout.fillWidth: true
                }
                KivButton {
                    objectName: "cancelDeleteGroupButton"
                    text: "Cancel"
                    onClicked: _confirm.close()
                }
                KivButton {
                    objectName: "confirmDeleteGroupButton"
                    text: "Delete"
                    prominent: true
                    onClicked: {
                        _confirm.close();
                        _model.deleteGroup();
                        root.dismissed();
                    }
                }
            }
        }
    }
}
