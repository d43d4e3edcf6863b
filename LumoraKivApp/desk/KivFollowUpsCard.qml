pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// "Coming up": the follow-ups the brief deferred to a later day, each one click from a
// reminder, and the short confirmation after scheduling. Absent with neither.
ColumnLayout {
    id: root

    required property KivDeskViewModel desk

    objectName: "followUpsCard"
    visible: root.desk.followUps.length > 0 || root.desk.scheduleConfirmation.length > 0
    spacing: 8

    Rectangle {
        objectName: "scheduleConfirmationRow"
        visible: root.desk.scheduleConfirmation.length > 0
        Layout.fillWidth: true
        implicitHeight: _confirmation.implicitHeight + 20
        radius: 12
        color: Qt.rgba(KivTheme.accent.r, KivTheme.accent.g, KivTheme.accent.b, 0.07)

        RowLayout {
            id: _confirmation

            x: 14
            y: 10
            width: parent.width - 28
            spacing: 8

            KivSymbol {
                name: "checkmark.circle.fill"
                pointSize: 13
                implicitWidth: 14
                implicitHeight: 14
                color: KivTheme.accent
            }
            Text {
                objectName: "scheduleConfirmation"
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                text: root.desk.scheduleConfirmation
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.Medium
                color: KivTheme.ink
            }
        }
    }
    RowLayout {
        visible: root.desk.followUps.length > 0
        Layout.fillWidth: true

        Text {
            horizontalAlignment: Text.AlignLeft
            text: "Coming up"
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: KivTheme.ink
        }
        Item {
            Layout.fillWidth: true
        }
        Text {
            objectName: "followUpsDetail"
            horizontalAlignment: Text.AlignLeft
            text: root.desk.followUpsDetail
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: KivTheme.mutedInk
        }
    }
    Repeater {
        model: root.desk.followUps

        delegate: Rectangle {
            id: _entry

            required property var modelData

            objectName: "followUp_" + _entry.modelData.itemID
            Layout.fillWidth: true
            implicitHeight: _entryRow.implicitHeight + 16
            radius: 12
            color: Qt.rgba(KivTheme.accent.r, KivTheme.accent.g, KivTheme.accent.b, 0.05)

            RowLayout {
                id: _entryRow

                x: 14
                y: 8
                width: parent.width - 28
                spacing: 10

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    Text {
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        text: _entry.modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: KivTheme.ink
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "followUpSubtitle"
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        text: _entry.modelData.subtitle
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: KivTheme.mutedInk
                        elide: Text.ElideRight
                    }
                }
                KivButton {
                    objectName: "scheduleButton_" + _entry.modelData.itemID
                    text: "Schedule"
                    font.pixelSize: 11
                    onClicked: root.desk.schedule(_entry.modelData.itemID)
                }
            }
        }
    }
    AbstractButton {
        objectName: "scheduleAllButton"
        visible: root.desk.scheduleAllText.length > 0
        Layout.topMargin: 2
        Accessible.name: root.desk.scheduleAllText
        onClicked: root.desk.scheduleAll()

        contentItem: Text {
            text: root.desk.scheduleAllText
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.Medium
            color: KivTheme.accent
        }
    }
}
