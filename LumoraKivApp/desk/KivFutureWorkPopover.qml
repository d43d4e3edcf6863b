pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// Later work in one panel, the content of the Desk's popover: the count, then every later task,
// later reminder and standing agent task, earliest first. Completing the only entry closes it;
// an edit, a removal of a reminder or a cancellation closes it and hands over to the page.
Rectangle {
    id: root

    required property KivAppState appState
    required property KivDeskViewModel desk

    signal closeRequested

    objectName: "futureWorkPopover"
    implicitWidth: 480
    implicitHeight: _panel.implicitHeight
    radius: 10
    color: KivTheme.paper
    border.width: 1
    border.color: KivTheme.line

    ColumnLayout {
        id: _panel

        width: root.width
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 13
            Layout.bottomMargin: 13
            spacing: 12

            ColumnLayout {
                spacing: 3

                Text {
                    horizontalAlignment: Text.AlignLeft
                    text: "Reminders & future tasks"
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: KivTheme.ink
                }
                Text {
                    objectName: "futureWorkCountLine"
                    horizontalAlignment: Text.AlignLeft
                    text: root.desk.futureWorkCountLine
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: KivTheme.mutedInk
                }
            }
            Item {
                Layout.fillWidth: true
            }
            AbstractButton {
                id: _close

                objectName: "futureWorkClose"
                implicitWidth: 24
                implicitHeight: 24
                Accessible.name: "Close"
                KivToolTip {
                    text: "Close"
                    visible: _close.hovered
                    delay: 600
                }
                onClicked: root.closeRequested()

                background: Rectangle {
                    radius: 12
                    color: KivTheme.surface
                }
                contentItem: Text {
                    text: "\u2715"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.bold: true
                    color: KivTheme.mutedInk
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: KivTheme.line
            opacity: 0.7
        }
        ListView {
            objectName: "futureWorkList"
            Layout.fillWidth: true
            Layout.preferredHeight: root.desk.futureWorkListHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: root.desk.futureWork
            ScrollBar.vertical: ScrollBar {}

            delegate: Item {
                id: _entry

                required property var modelData
                required property int index

                width: ListView.view.width
                height: 66

                KivScheduledWorkRow {
                    width: _entry.width
                    appState: root.appState
                    kind: _entry.modelData.kind
                    recordID: _entry.modelData.recordID
                    onCompleteRequested: {
                        if (root.desk.finishFutureWork(_entry.modelData.kind, _entry.modelData.recordID, false))
                            root.closeRequested();
                    }
                    onDeleteRequested: {
                        if (root.desk.removeFutureWork(_entry.modelData.kind, _entry.modelData.recordID))
                            root.closeRequested();
                    }
                    onEditRequested: {
                        root.closeRequested();
                        root.desk.editReminder(_entry.modelData.recordID);
                    }
                    onCancelRequested: {
                        root.closeRequested();
                        root.desk.askCancelTask(_entry.modelData.recordID);
                    }
                }
                Rectangle {
                    objectName: "futureWorkSeparator"
                    visible: _entry.index < _entry.ListView.view.count - 1
                    x: 66
                    y: _entry.height - 1
                    width: _entry.width - 66
                    height: 1
                    color: KivTheme.line
                    opacity: 0.55
                }
            }
        }
    }
}
