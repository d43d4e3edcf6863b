pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import LumoraKiv

// The person page's middle sections: "On the calendar" (only with events), the check-in rhythm,
// "Outstanding" (only with open work) and "Recently closed" (only with closed work).
ColumnLayout {
    id: root

    required property KivAppState appState
    required property KivPersonPageModel model

    spacing: 22

    ColumnLayout {
        objectName: "personCalendar"
        Layout.fillWidth: true
        visible: root.model.events.length > 0
        spacing: 8

        KivSectionLabel {
            text: "On the calendar"
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: _events.implicitHeight
            radius: 12
            color: KivTheme.elevated

            ColumnLayout {
                id: _events

                width: parent.width
                spacing: 0

                Repeater {
                    model: root.model.events

                    delegate: ColumnLayout {
                        id: _event

                        required property var modelData
                        required property int index

                        objectName: "personEvent_" + _event.index
                        Layout.fillWidth: true
                        spacing: 0

                        RowLayout {
                            Layout.fillWidth: true
                            Layout.leftMargin: 14
                            Layout.rightMargin: 14
                            Layout.topMargin: 10
                            Layout.bottomMargin: 10
                            spacing: 12

                            ColumnLayout {
                                Layout.preferredWidth: 34
                                spacing: 1

                                Text {
                                    horizontalAlignment: Text.AlignLeft
                                    Layout.alignment: Qt.AlignHCenter
                                    text: _event.modelData.month
                                    textFormat: Text.PlainText
                                    font.pixelSize: 9
                                    font.weight: Font.DemiBold
                                    color: KivTheme.warm
                                }
                                Text {
                                    horizontalAlignment: Text.AlignLeft
                                    Layout.alignment: Qt.AlignHCenter
                                    text: _event.modelData.day
                                    textFormat: Text.PlainText
                                    font.pixelSize: 16
                                    font.weight: Font.Bold
                                    color: KivTheme.ink
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2

                                Text {
                                    horizontalAlignment: Text.AlignLeft
                                    Layout.fillWidth: true
                                    text: _event.modelData.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                    color: KivTheme.ink
                                }
                                Text {
                                    objectName: "personEventTime"
                                    horizontalAlignment: Text.AlignLeft
                                    text: _event.modelData.time
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11
                                    color: KivTheme.mutedInk
                                }
                            }
                        }
                        Rectangle {
                            objectName: "personEventDivider"
                            visible: _event.index < root.model.events.length - 1
                            Layout.fillWidth: true
                            Layout.leftMargin: 60
                            implicitHeight: 1
                            color: KivTheme.line
                        }
                    }
                }
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 10

        KivSectionLabel {
            text: "Check-in rhythm"
        }
        KivRhythmPicker {
            appState: root.appState
            key: root.model.rhythmKey
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            text: "For anything less regular, just tell Ostrel."
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 11
            color: KivTheme.mutedInk
        }
    }
    ColumnLayout {
        objectName: "personOutstanding"
        Layout.fillWidth: true
        visible: root.model.openItemIDs.length > 0
        spacing: 8

        KivSectionLabel {
            text: "Outstanding"
        }
        Repeater {
            model: root.model.openItemIDs

            delegate: KivWorkItemRow {
                required property string modelData

                Layout.fillWidth: true
                appState: root.appState
                itemID: modelData
            }
        }
    }
    ColumnLayout {
        objectName: "personHistory"
        Layout.fillWidth: true
        visible: root.model.history.length > 0
        spacing: 8

        KivSectionLabel {
            text: "Recently closed"
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: _history.implicitHeight + 28
            radius: 12
            color: KivTheme.elevated

            ColumnLayout {
                id: _history

                x: 14
                y: 14
                width: parent.width - 28
                spacing: 6

                Repeater {
                    model: root.model.history

                    delegate: RowLayout {
                        id: _closed

                        required property var modelData

                        objectName: "personClosed_" + _closed.modelData.id
                        Layout.fillWidth: true
                        spacing: 8

                        KivSymbol {
                            name: _closed.modelData.done ? "checkmark.circle.fill" : "minus.circle"
                            pointSize: 11
                            color: _closed.modelData.done ? KivTheme.accent : KivTheme.mutedInk
                        }
                        Text {
                            horizontalAlignment: Text.AlignLeft
                            Layout.fillWidth: true
                            text: _closed.modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 12
                            color: KivTheme.mutedInk
                        }
                        Text {
                            horizontalAlignment: Text.AlignLeft
                            text: _closed.modelData.status
                            textFormat: Text.PlainText
                            font.pixelSize: 9
                            font.weight: Font.Bold
                            font.letterSpacing: 0.5
                            color: KivTheme.mutedInk
                        }
                    }
                }
            }
        }
    }
}
