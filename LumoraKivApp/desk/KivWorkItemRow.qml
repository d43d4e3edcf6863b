pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// One open work item: the done circle, the title with its due chip, the person and age, and on
// hover the draft and row menus; opened, the reason, the messages it rests on and the actions.
// Any page that lists work hosts it with the state, the item's id and (the Desk) a due day.
Rectangle {
    id: root

    required property KivAppState appState
    required property string itemID
    property string dueBy

    objectName: "workItemRow_" + root.itemID
    implicitHeight: _column.implicitHeight + 2 * (_private.expanded ? 14 : 10)
    radius: 12
    color: KivTheme.elevated
    Accessible.role: Accessible.Grouping
    Accessible.name: _row.accessibleLabel

    KivWorkItemRowModel {
        id: _row
        appState: root.appState
        itemID: root.itemID
        dueBy: root.dueBy
    }
    QtObject {
        id: _private

        property bool expanded: false
        // The draft and row menu buttons are drawn under the pointer, while the keyboard is on one
        // of them and while their menu is open: no stop is unseen, no menu opens from nowhere.
        readonly property bool hovering: _hover.hovered || _draftButton.activeFocus || _menuButton.activeFocus
                                         || _draftMenu.visible || _rowMenu.visible
    }
    HoverHandler {
        id: _hover
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: _rowMenu.popup()
    }
    ColumnLayout {
        id: _column

        x: 14
        y: _private.expanded ? 14 : 10
        width: root.width - 28
        spacing: _private.expanded ? 13 : 0

        RowLayout {
            Layout.fillWidth: true
            spacing: 11

            AbstractButton {
                id: _done

                objectName: "doneButton_" + root.itemID
                implicitWidth: 24
                implicitHeight: 24
                Accessible.name: "Mark as done"
                KivToolTip {
                    text: "Mark as done"
                    visible: _done.hovered
                    delay: 600
                }
                onClicked: _row.markDone()

                contentItem: Item {
                    Rectangle {
                        anchors.centerIn: parent
                        width: 15
                        height: 15
                        radius: 7.5
                        visible: !_done.hovered
                        color: "transparent"
                        border.width: 1.2
                        border.color: Qt.rgba(KivTheme.mutedInk.r, KivTheme.mutedInk.g, KivTheme.mutedInk.b, 0.55)
                    }
                    KivSymbol {
                        anchors.centerIn: parent
                        visible: _done.hovered
                        name: "checkmark.circle.fill"
                        pointSize: 18
                        color: KivTheme.accent
                    }
                }
            }
            AbstractButton {
                objectName: "titleButton_" + root.itemID
                Layout.fillWidth: true
                implicitHeight: _titleColumn.implicitHeight
                Accessible.name: _row.title
                onClicked: _private.expanded = !_private.expanded

                contentItem: ColumnLayout {
                    id: _titleColumn

                    spacing: 2

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 7

                        Text {
                            objectName: "rowTitle"
                            horizontalAlignment: Text.AlignLeft
                            Layout.fillWidth: _chip.text.length === 0
                            Layout.maximumWidth: _titleColumn.width - (_chip.text.length > 0 ? _chip.implicitWidth + 7 : 0)
                            text: _row.title
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: KivTheme.ink
                            wrapMode: Text.Wrap
                            maximumLineCount: _private.expanded ? 3 : 1
                            elide: Text.ElideRight
                        }
                        Text {
                            id: _chip

                            objectName: "dueChip"
                            horizontalAlignment: Text.AlignLeft
                            visible: _chip.text.length > 0
                            text: _row.dueChip
                            textFormat: Text.PlainText
                            font.pixelSize: 9
                            font.bold: true
                            font.letterSpacing: 0.3
                            color: _row.dueChipUrgent ? KivTheme.warm : KivTheme.accent
                        }
                        Item {
                            Layout.fillWidth: _chip.text.length > 0
                        }
                    }
                    Text {
                        objectName: "rowSubtitle"
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        text: _row.subtitle
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: KivTheme.mutedInk
                        elide: Text.ElideRight
                    }
                }
            }
            RowLayout {
                visible: !_private.expanded
                spacing: 4
                opacity: _private.hovering ? 1 : 0
                Accessible.ignored: !_private.hovering

                Behavior on opacity {
                    NumberAnimation {
                        duration: 120
                        easing.type: Easing.OutQuad
                    }
                }

                BusyIndicator {
                    objectName: "draftingIndicator_" + root.itemID
                    visible: _row.isDrafting
                    running: _row.isDrafting
                    implicitWidth: 24
                    implicitHeight: 24
                    Accessible.name: "Drafting"
                }
                AbstractButton {
                    id: _draftButton

                    objectName: "draftMenuButton_" + root.itemID
                    visible: !_row.isDrafting
                    implicitWidth: 24
                    implicitHeight: 24
                    Accessible.name: "Draft with Agent"
                    KivToolTip {
                        text: "Draft with Agent"
                        visible: _draftButton.hovered
                        delay: 600
                    }
                    onClicked: _draftMenu.popup(_draftButton, 0, _draftButton.height)

                    contentItem: Item {
                        KivMark {
                            anchors.centerIn: parent
                            size: 16
                            width: 16
                            height: 16
                            waterline: 0.44
                            displacement: 0.08
                        }
                    }
                }
                AbstractButton {
                    id: _menuButton

                    objectName: "rowMenuButton_" + root.itemID
                    implicitWidth: 22
                    implicitHeight: 24
                    Accessible.name: "Snooze or dismiss"
                    KivToolTip {
                        text: "Snooze or dismiss"
                        visible: _menuButton.hovered
                        delay: 600
                    }
                    onClicked: _rowMenu.popup(_menuButton, 0, _menuButton.height)

                    contentItem: Text {
                        text: "\u2022\u2022\u2022"
                        textFormat: Text.PlainText
                        font.pixelSize: 9
                        font.weight: Font.DemiBold
                        color: KivTheme.mutedInk
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
            AbstractButton {
                id: _chevron

                objectName: "chevronButton_" + root.itemID
                visible: !_private.expanded
                implicitWidth: 20
                implicitHeight: 24
                Accessible.name: "Show the conversation"
                KivToolTip {
                    text: "Show the conversation"
                    visible: _chevron.hovered
                    delay: 600
                }
                onClicked: _private.expanded = !_private.expanded

                contentItem: Text {
                    text: "\u2304"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.bold: true
                    color: KivTheme.mutedInk
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
        ColumnLayout {
            objectName: "conversationPanel"
            visible: _private.expanded
            Layout.fillWidth: true
            Layout.leftMargin: 35
            spacing: 12

            Text {
                objectName: "reasonText"
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                text: _row.reason
                textFormat: Text.PlainText
                font.pixelSize: 12
                lineHeight: 1.15
                color: KivTheme.mutedInk
                wrapMode: Text.Wrap
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 5

                Repeater {
                    model: _row.bubbles

                    delegate: Item {
                        id: _line

                        required property var modelData

                        Layout.fillWidth: true
                        implicitHeight: _bubble.height

                        Rectangle {
                            id: _bubble

                            x: _line.modelData.fromMe ? _line.width - _bubble.width : 0
                            width: Math.min(_bubbleText.implicitWidth + 20, _line.width - 70)
                            height: _bubbleText.implicitHeight + 12
                            radius: 11
                            color: _line.modelData.fromMe ? KivTheme.accent : KivTheme.paper

                            Text {
                                id: _bubbleText

                                objectName: "bubbleText"
                                horizontalAlignment: Text.AlignLeft
                                x: 10
                                y: 6
                                width: _bubble.width - 20
                                text: _line.modelData.text
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                wrapMode: Text.Wrap
                                color: _line.modelData.fromMe ? KivTheme.onAccent : KivTheme.ink
                            }
                        }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 2
                spacing: 8

                KivButton {
                    objectName: "replyButton_" + root.itemID
                    visible: _row.canDraftReply
                    prominent: true
                    text: "Reply"
                    font.pixelSize: 11
                    KivToolTip {
                        text: "Draft the reply in your voice"
                        visible: parent.hovered
                        delay: 600
                    }
                    onClicked: root.openReply()
                }
                RowLayout {
                    visible: _row.isDrafting
                    Layout.leftMargin: 4
                    Layout.rightMargin: 4
                    spacing: 6

                    BusyIndicator {
                        running: _row.isDrafting
                        implicitWidth: 16
                        implicitHeight: 16
                        Accessible.name: "Working"
                    }
                    Text {
                        objectName: "workingText_" + root.itemID
                        horizontalAlignment: Text.AlignLeft
                        text: "Working\u2026"
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: KivTheme.mutedInk
                    }
                }
                KivButton {
                    objectName: "askButton_" + root.itemID
                    visible: !_row.isDrafting
                    text: "Ask Ostrel"
                    font.pixelSize: 11
                    KivToolTip {
                        text: "Hand this to Ostrel \u2014 it starts the work and you steer"
                        visible: parent.hovered
                        delay: 600
                    }
                    onClicked: _row.askAgent()
                }
                KivButton {
                    objectName: "messagesButton_" + root.itemID
                    visible: _row.showsMessages
                    text: "Messages \u2197"
                    Accessible.name: "Messages"
                    font.pixelSize: 11
                    KivToolTip {
                        text: "Open the conversation in Messages"
                        visible: parent.hovered
                        delay: 600
                    }
                    onClicked: _row.openMessages()
                }
                Item {
                    Layout.fillWidth: true
                }
                AbstractButton {
                    id: _panelMenuButton

                    objectName: "panelMenuButton_" + root.itemID
                    implicitWidth: 24
                    implicitHeight: 24
                    Accessible.name: "Snooze or dismiss"
                    KivToolTip {
                        text: "Snooze or dismiss"
                        visible: _panelMenuButton.hovered
                        delay: 600
                    }
                    onClicked: _rowMenu.popup(_panelMenuButton, 0, _panelMenuButton.height)

                    contentItem: Text {
                        text: "\u2022\u2022\u2022"
                        textFormat: Text.PlainText
                        font.pixelSize: 9
                        font.weight: Font.DemiBold
                        color: KivTheme.mutedInk
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }
    }
    // The draft menu: "Reply" only where a reply can be drafted.
    KivMenu {
        id: _draftMenu

        objectName: "draftMenu_" + root.itemID

        KivMenuItem {
            objectName: "draftReplyItem_" + root.itemID
            label: "Reply"
            visible: _row.canDraftReply
            height: visible ? implicitHeight : 0
            onTriggered: root.openReply()
        }
        KivMenuItem {
            objectName: "draftDocumentItem_" + root.itemID
            label: "Draft document"
            onTriggered: _row.draftDocument()
        }
    }
    // One menu behind the hover, panel and context triggers, so all three offer the same entries.
    KivMenu {
        id: _rowMenu

        objectName: "rowMenu_" + root.itemID

        KivMenuItem {
            objectName: "snoozeTomorrowItem_" + root.itemID
            label: "Snooze until tomorrow"
            onTriggered: _row.snoozeUntilTomorrow()
        }
        KivMenuItem {
            objectName: "snoozeWeekItem_" + root.itemID
            label: "Snooze one week"
            onTriggered: _row.snoozeOneWeek()
        }
        KivMenuSeparator {}
        KivMenuItem {
            objectName: "notATaskItem_" + root.itemID
            label: "Not a task"
            onTriggered: _row.notATask()
        }
        KivMenuItem {
            objectName: "muteItem_" + root.itemID
            label: "Mute this conversation"
            onTriggered: _row.mute()
        }
    }
    // Reply is offered only for a conversation the state holds, so the sheet always has one.
    function openReply() {
        _draftSheet.present(_row.handleID, "", _row.title);
    }

    KivDraftComposerSheet {
        id: _draftSheet
        objectName: "draftSheet_" + root.itemID
        appState: root.appState
    }
}
