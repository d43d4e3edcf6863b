pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// A reminder due today or overdue: the done circle, the title, the person and when it is due
// (warm once past), and on hover the way to the conversation.
Rectangle {
    id: root

    required property KivAppState appState
    required property string reminderID

    objectName: "reminderRow_" + root.reminderID
    implicitHeight: _line.implicitHeight + 20
    radius: 12
    color: KivTheme.elevated

    KivRecordRowModel {
        id: _record
        appState: root.appState
        kind: "reminder"
        recordID: root.reminderID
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
            objectName: "reminderDone_" + root.reminderID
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
                objectName: "reminderSubtitle_" + root.reminderID
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                text: _record.dueSubtitle
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: _record.overdue ? KivTheme.warm : KivTheme.mutedInk
                elide: Text.ElideRight
            }
        }
        AbstractButton {
            id: _open

            objectName: "reminderMessages_" + root.reminderID
            implicitWidth: 24
            implicitHeight: 24
            // Drawn under the pointer, and while the keyboard is on it: no stop is unseen.
            opacity: _hover.hovered || _open.activeFocus ? 1 : 0
            Accessible.ignored: !(_hover.hovered || _open.activeFocus)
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
    }
}
