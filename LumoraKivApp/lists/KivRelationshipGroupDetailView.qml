pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// One group's sheet: its header as it was when opened, the keep-in-touch band, the members (each
// can be dragged out as its handle, moved to another group or taken out) and a menu that adds a
// person on no list yet. Deleting asks first.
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
        readonly property bool hasMembers: _model.members.length > 0
    }
    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: !_confirm.visible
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
                model: _model.members
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AsNeeded
                }

                delegate: Item {
                    id: _row

                    required property var modelData
                    required property int index

                    objectName: "memberRow_" + modelData.handleID
                    width: ListView.view.width
                    implicitHeight: _rowContent.implicitHeight + 8
                    Accessible.role: Accessible.Graphic
                    Accessible.name: _row.modelData.name + ", drag onto a list"
                    Drag.dragType: Drag.Automatic
                    Drag.supportedActions: Qt.CopyAction | Qt.MoveAction
                    Drag.mimeData: ({
                            "text/plain": _row.modelData.handleID
                        })
                    Drag.active: _rowDrag.active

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
                            name: _row.modelData.name
                            size: 34
                            color: _private.accentColor
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2

                            Text {
                                Layout.fillWidth: true
                                text: _row.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: KivTheme.ink
                            }
                            Text {
                                Layout.fillWidth: true
                                text: _row.modelData.preview
                                textFormat: Text.PlainText
                                maximumLineCount: 1
                                elide: Text.ElideRight
                                font.pixelSize: 11
                                color: KivTheme.mutedInk
                            }
                        }
                        KivButton {
                            id: _moveButton
                            objectName: "moveButton_" + _row.modelData.handleID
                            text: "Move"
                            font.pixelSize: 11
                            Accessible.name: "Move " + _row.modelData.name
                            onClicked: _moveMenu.open()

                            KivMenu {
                                id: _moveMenu
                                objectName: "moveMenu_" + _row.modelData.handleID
                                y: _moveButton.height

                                Instantiator {
                                    model: _model.otherGroups
                                    onObjectAdded: (index, object) => _moveMenu.insertItem(index, object)
                                    onObjectRemoved: (index, object) => _moveMenu.removeItem(object)

                                    delegate: KivMenuItem {
                                        required property var modelData

                                        objectName: "moveTo_" + _row.modelData.handleID + "_" + modelData.id
                                        label: modelData.name
                                        onTriggered: _model.moveTo(_row.modelData.handleID, modelData.id)
                                    }
                                }
                                KivMenuSeparator {}
                                KivMenuItem {
                                    objectName: "removeFromGroup_" + _row.modelData.handleID
                                    label: "Remove from group"
                                    onTriggered: _model.removeFromGroup(_row.modelData.handleID)
                                }
                            }
                        }
                        KivListIconButton {
                            objectName: "memberOpen_" + _row.modelData.handleID
                            symbol: "arrow.up.right.square"
                            help: "Open Messages"
                            Accessible.name: "Open Messages with " + _row.modelData.name
                            onClicked: _model.openConversation(_row.modelData.handleID)
                        }
                    }
                }
            }
        }
        Divider {
            visible: _model.ungrouped.length > 0
        }
        RowLayout {
            objectName: "addContactRow"
            Layout.fillWidth: true
            Layout.margins: 16
            visible: _model.ungrouped.length > 0

            Text {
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
                onClicked: _chooseMenu.open()

                KivMenu {
                    id: _chooseMenu
                    objectName: "chooseContactMenu"
                    y: -height

                    Instantiator {
                        model: _model.ungrouped
                        onObjectAdded: (index, object) => _chooseMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => _chooseMenu.removeItem(object)

                        delegate: KivMenuItem {
                            required property var modelData

                            objectName: "choose_" + modelData.handleID
                            label: modelData.name
                            onTriggered: _model.add(modelData.handleID)
                        }
                    }
                }
            }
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
                Layout.fillWidth: true
                text: _model.deleteTitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 15
                font.bold: true
                color: KivTheme.ink
            }
            Text {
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
