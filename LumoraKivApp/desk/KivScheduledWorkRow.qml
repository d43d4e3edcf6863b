pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// One entry of the later-work popover: a later task, a later reminder or a standing agent task,
// with its date tile, its lines and its menu. The row changes nothing itself: it asks the
// popover through its signals.
Item {
    id: root

    required property KivAppState appState
    required property string kind
    required property string recordID

    signal completeRequested
    signal deleteRequested
    signal editRequested
    signal cancelRequested

    objectName: "scheduledRow_" + root.recordID
    implicitHeight: 66

    KivRecordRowModel {
        id: _record
        appState: root.appState
        kind: root.kind
        recordID: root.recordID
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 9
        anchors.bottomMargin: 9
        spacing: 12

        Rectangle {
            objectName: "dateTile"
            visible: _record.hasTile
            implicitWidth: 40
            implicitHeight: 40
            radius: 8
            color: Qt.rgba(KivTheme.accent.r, KivTheme.accent.g, KivTheme.accent.b, 0.07)

            Column {
                anchors.centerIn: parent

                Text {
                    objectName: "tileMonth"
                    horizontalAlignment: Text.AlignLeft
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: _record.tileMonth
                    textFormat: Text.PlainText
                    font.pixelSize: 8
                    font.bold: true
                    color: KivTheme.accent
                }
                Text {
                    objectName: "tileDay"
                    horizontalAlignment: Text.AlignLeft
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: _record.tileDay
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: KivTheme.ink
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: root.kind === "agentTask" ? 2 : 3

            Text {
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                text: _record.title
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: KivTheme.ink
                elide: Text.ElideRight
            }
            Text {
                id: _detail

                objectName: "scheduledDetail"
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                text: _record.scheduledDetail
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: KivTheme.mutedInk
                elide: Text.ElideRight

                HoverHandler {
                    id: _detailHover
                }
                KivToolTip {
                    text: _record.scheduledDetail
                    visible: root.kind === "agentTask" && _detailHover.hovered
                    delay: 600
                }
            }
            Text {
                objectName: "cadenceLine"
                horizontalAlignment: Text.AlignLeft
                visible: root.kind === "agentTask"
                Layout.fillWidth: true
                text: _record.cadenceLine
                textFormat: Text.PlainText
                font.pixelSize: 9
                color: KivTheme.mutedInk
                elide: Text.ElideRight
            }
        }
        AbstractButton {
            objectName: "editReminderButton_" + root.recordID
            visible: root.kind === "reminder"
            Layout.leftMargin: 10
            Accessible.name: "Edit"
            onClicked: root.editRequested()

            contentItem: Text {
                text: "Edit"
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.weight: Font.Medium
                color: KivTheme.accent
            }
        }
        AbstractButton {
            id: _menuButton

            objectName: "scheduledMenuButton_" + root.recordID
            Layout.leftMargin: root.kind === "reminder" ? 0 : 10
            implicitWidth: 24
            implicitHeight: 24
            Accessible.name: "Actions"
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
    KivMenu {
        id: _menu

        objectName: "scheduledMenu_" + root.recordID

        KivMenuItem {
            objectName: "scheduledEdit_" + root.recordID
            label: "Edit reminder"
            visible: root.kind === "reminder"
            height: visible ? implicitHeight : 0
            onTriggered: root.editRequested()
        }
        KivMenuItem {
            objectName: "scheduledDone_" + root.recordID
            label: "Mark done"
            visible: root.kind !== "agentTask"
            height: visible ? implicitHeight : 0
            onTriggered: root.completeRequested()
        }
        KivMenuItem {
            objectName: "scheduledMessages_" + root.recordID
            label: "Open in Messages"
            visible: _record.offersMessages
            height: visible ? implicitHeight : 0
            onTriggered: _record.openMessages()
        }
        KivMenuSeparator {
            visible: root.kind !== "agentTask"
            height: visible ? implicitHeight : 0
        }
        KivMenuItem {
            objectName: "scheduledRemove_" + root.recordID
            label: root.kind === "reminder" ? "Remove reminder" : root.kind === "task" ? "Remove task" : "Cancel future task"
            onTriggered: root.kind === "agentTask" ? root.cancelRequested() : root.deleteRequested()
        }
    }
}
