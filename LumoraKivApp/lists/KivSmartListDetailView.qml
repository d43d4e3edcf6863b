pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// One saved list's sheet: its name, request and current count, the keep-in-touch band and the
// people who match now, each with a button that opens the conversation. Deleting asks nothing.
Rectangle {
    id: root

    required property KivAppState appState
    required property string listID

    signal dismissed

    objectName: "smartListDetailSheet"
    implicitWidth: 610
    implicitHeight: 560
    color: KivTheme.paper

    KivSmartListDetailModel {
        id: _model
        objectName: "smartListDetailModel"
        appState: root.appState
        listID: root.listID
    }
    QtObject {
        id: _private

        readonly property bool hasMembers: _model.members.length > 0
    }
    Shortcut {
        sequences: [StandardKey.Cancel]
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

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3

                Text {
                    objectName: "smartListName"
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
                    objectName: "smartListSubtitle"
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    text: _model.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: KivTheme.mutedInk
                }
            }
            KivListIconButton {
                objectName: "deleteSmartListButton"
                symbol: "trash"
                help: "Delete list"
                onClicked: {
                    _model.deleteList();
                    root.dismissed();
                }
            }
            KivListIconButton {
                objectName: "closeSmartListButton"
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
        }
        Divider {
            visible: _private.hasMembers
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "smartListEmptyState"
                anchors.centerIn: parent
                width: Math.min(parent.width - 44, 420)
                visible: !_private.hasMembers
                spacing: 9

                KivSymbol {
                    Layout.alignment: Qt.AlignHCenter
                    name: "line.3.horizontal.decrease.circle"
                    pointSize: 28
                    color: KivTheme.accent
                }
                Text {
                    horizontalAlignment: Text.AlignLeft
                    Layout.alignment: Qt.AlignHCenter
                    text: "No contacts match right now"
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: KivTheme.ink
                }
                Text {
                    objectName: "smartListEmptyText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: _model.emptyText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: KivTheme.mutedInk
                }
            }
            ListView {
                objectName: "smartListMembers"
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

                    objectName: "matchRow_" + index
                    width: ListView.view.width
                    implicitHeight: _rowContent.implicitHeight + 8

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
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2

                            Text {
                                objectName: "matchName_" + _row.index
                                horizontalAlignment: Text.AlignLeft
                                Layout.fillWidth: true
                                text: _row.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: KivTheme.ink
                            }
                            Text {
                                horizontalAlignment: Text.AlignLeft
                                Layout.fillWidth: true
                                text: _row.modelData.preview
                                textFormat: Text.PlainText
                                maximumLineCount: 1
                                elide: Text.ElideRight
                                font.pixelSize: 11
                                color: KivTheme.mutedInk
                            }
                        }
                        KivListIconButton {
                            objectName: "matchOpen_" + _row.index
                            symbol: "arrow.up.right.square"
                            help: "Open Messages"
                            Accessible.name: "Open Messages with " + _row.modelData.name
                            onClicked: _model.openConversation(_row.modelData.handleID)
                        }
                    }
                }
            }
        }
    }
}
