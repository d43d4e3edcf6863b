pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// One of the user's own tasks, due today, overdue or undated: the done circle, the title, its
// person and date, and on hover the conversation (for a person's direct chat) and a menu.
Rectangle {
    id: root

    required property KivAppState appState
    required property string taskID

    objectName: "taskRow_" + root.taskID
    implicitHeight: _line.implicitHeight + 20
    radius: 12
    color: KivTheme.elevated

    KivRecordRowModel {
        id: _record
        appState: root.appState
        kind: "task"
        recordID: root.taskID
    }
    HoverHandler {
        id: _hover
    }
    RowLayout {
        id: _line

        x: 14
        y: 10
        width: root.width - 28
        spacing: 11

        KivDoneCircle {
            objectName: "taskDone_" + root.taskID
            help: "Done"
            onClicked: _record.complete()
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                text: _record.title
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: KivTheme.ink
                elide: Text.ElideRight
            }
            Text {
                objectName: "taskSubtitle_" + root.taskID
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                text: _record.dueSubtitle
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: _record.overdue ? KivTheme.warm : KivTheme.mutedInk
                elide: Text.ElideRight
            }
        }
        RowLayout {
            spacing: 4
            // Drawn under the pointer, while the keyboard is on one of them and while the menu is
            // open: no stop is unseen.
            readonly property bool revealed: _hover.hovered || _open.activeFocus || _menuButton.activeFocus
                                             || _menu.visible

            opacity: revealed ? 1 : 0
            Accessible.ignored: !revealed

            AbstractButton {
                id: _open

                objectName: "taskMessages_" + root.taskID
                visible: _record.offersMessages
                implicitWidth: 24
                implicitHeight: 24
                Accessible.name: "Open Messages"
                KivToolTip {
                    text: "Open Messages"
                    visible: _open.hovered
                    delay: 600
                }
                onClicked: _record.openMessages()

                contentItem: Text {
                    text: "\u2197"
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: KivTheme.accent
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
            AbstractButton {
                id: _menuButton

                objectName: "taskMenuButton_" + root.taskID
                implicitWidth: 24
                implicitHeight: 24
                Accessible.name: "Task actions"
                onClicked: _menu.popup(_menuButton, 0, _menuButton.height)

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
    KivMenu {
        id: _menu

        objectName: "taskMenu_" + root.taskID

        KivMenuItem {
            objectName: "taskMarkDone_" + root.taskID
            label: "Mark done"
            onTriggered: _record.complete()
        }
        KivMenuSeparator {}
        KivMenuItem {
            objectName: "taskRemove_" + root.taskID
            label: "Remove task"
            onTriggered: _record.remove()
        }
    }
}
