pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The person page's header: monogram, name (with "MUTED"), group and handle, and the actions
// Ask Ostrel, Reply, Messages and the menu with mute and "Add to List".
Item {
    id: root

    required property KivAppState appState
    required property KivPersonPageModel model

    signal replyRequested

    implicitHeight: _row.implicitHeight
    implicitWidth: _row.implicitWidth

    RowLayout {
        id: _row

        anchors.fill: parent
        spacing: 16

        KivContactMonogram {
            name: root.model.name
            size: 52
            color: KivTheme.accent
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                spacing: 9

                Text {
                    objectName: "personName"
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    text: root.model.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 26
                    font.weight: Font.DemiBold
                    color: KivTheme.ink
                }
                Text {
                    objectName: "personMuted"
                    horizontalAlignment: Text.AlignLeft
                    visible: root.model.muted
                    text: "MUTED"
                    textFormat: Text.PlainText
                    font.pixelSize: 9
                    font.weight: Font.Bold
                    font.letterSpacing: 0.5
                    color: KivTheme.mutedInk
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                // A long list name elides before it pushes the actions off the window.
                Text {
                    objectName: "personGroup"
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    visible: root.model.groupName.length > 0
                    text: root.model.groupName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: KivTheme.readable(KivTheme.groupAccent(root.model.groupAccent), KivTheme.dark)
                }
                TextEdit {
                    objectName: "personHandle"
                    Layout.fillWidth: true
                    Layout.minimumWidth: Math.ceil(implicitWidth)
                    horizontalAlignment: TextEdit.AlignLeft
                    text: root.model.handleID
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    font.pixelSize: 11
                    color: KivTheme.mutedInk
                    selectionColor: KivTheme.accent
                    selectedTextColor: KivTheme.onAccent
                    Accessible.name: "Handle"
                }
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignVCenter
            spacing: 8

            KivButton {
                objectName: "personAskButton"
                text: "Ask Ostrel"
                prominent: true
                font.pixelSize: 12
                KivToolTip {
                    text: "Open Ask with this person in context"
                    visible: parent.hovered
                }
                onClicked: root.model.askOstrel()
            }
            KivButton {
                id: _reply

                objectName: "personReplyButton"
                text: "Reply"
                font.pixelSize: 12
                onClicked: root.replyRequested()

                contentItem: RowLayout {
                    spacing: 5

                    KivSymbol {
                        name: "square.and.pencil"
                        pointSize: 12
                        color: KivTheme.ink
                    }
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        text: _reply.text
                        textFormat: Text.PlainText
                        font: _reply.font
                        color: KivTheme.ink
                    }
                }
            }
            KivButton {
                id: _messages

                objectName: "personMessagesButton"
                text: "Messages"
                font.pixelSize: 12
                onClicked: root.model.openMessages()

                contentItem: RowLayout {
                    spacing: 5

                    Text {
                        horizontalAlignment: Text.AlignLeft
                        text: _messages.text
                        textFormat: Text.PlainText
                        font: _messages.font
                        color: KivTheme.ink
                    }
                    KivSymbol {
                        name: "arrow.up.right"
                        pointSize: 11
                        color: KivTheme.ink
                    }
                }
            }
            KivIconButton {
                id: _more

                objectName: "personMenuButton"
                Accessible.name: "More"
                symbol: "ellipsis.circle"
                symbolSize: 17
                tint: KivTheme.mutedInk
                onClicked: _menu.popup(_more, 0, _more.height)
            }
        }
    }
    KivMenu {
        id: _menu

        objectName: "personMenu"
        Component.onCompleted: _menu.addMenu(_addToList.menu)

        KivMenuItem {
            objectName: "personMuteItem"
            label: root.model.muteLabel
            onTriggered: root.model.toggleMute()
        }
    }
    // After the menu: the menu must let go of this submenu before it goes.
    KivAddToListMenu {
        id: _addToList
        appState: root.appState
        handleID: root.model.handleID
    }
}
