pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The review of the classifier's suggestions: one row per contact to accept, move into another
// group or put aside; an empty list becomes the closing message. "Done for now" records that the
// onboarding is finished and closes the sheet.
Rectangle {
    id: root

    required property KivAppState appState

    signal dismissed

    objectName: "groupingOnboarding"
    implicitWidth: 720
    implicitHeight: 600
    color: KivTheme.paper

    KivGroupingOnboardingModel {
        id: _model
        objectName: "groupingOnboardingModel"
        appState: root.appState
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 24
            spacing: 12

            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                spacing: 5

                Text {
                    horizontalAlignment: Text.AlignLeft
                    text: "Build your relationship map"
                    textFormat: Text.PlainText
                    font.pixelSize: 24
                    font.bold: true
                    color: KivTheme.ink
                }
                Text {
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    text: "Ostrel found explicit work cues. Confirm what fits; correct what doesn't."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: KivTheme.mutedInk
                }
            }
            Rectangle {
                Layout.alignment: Qt.AlignTop
                implicitWidth: _count.implicitWidth + 18
                implicitHeight: _count.implicitHeight + 10
                radius: height / 2
                color: KivTheme.surface

                Text {
                    id: _count
                    objectName: "suggestionCount"
                    horizontalAlignment: Text.AlignLeft
                    anchors.centerIn: parent
                    text: _model.countText
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: KivTheme.mutedInk
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: KivTheme.line
        }
        ColumnLayout {
            objectName: "mapReady"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: _model.isEmpty
            spacing: 11

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
            KivSymbol {
                Layout.alignment: Qt.AlignHCenter
                name: "checkmark.circle.fill"
                pointSize: 30
                color: KivTheme.accent
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                Layout.alignment: Qt.AlignHCenter
                text: "Your map is ready"
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.bold: true
                color: KivTheme.ink
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                Layout.alignment: Qt.AlignHCenter
                text: "You can drag contacts between groups at any time."
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: KivTheme.mutedInk
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
        }
        ListView {
            objectName: "suggestionList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !_model.isEmpty
            clip: true
            spacing: 10
            topMargin: 20
            bottomMargin: 20
            model: _model.rows
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }

            delegate: Rectangle {
                id: _row

                required property var modelData
                required property int index

                readonly property color accentColor: KivTheme.groupAccent(_row.modelData.accent)

                objectName: "suggestionRow_" + index
                x: 20
                width: ListView.view.width - 40
                implicitHeight: _rowContent.implicitHeight + 28
                radius: 11
                color: Qt.rgba(KivTheme.surface.r, KivTheme.surface.g, KivTheme.surface.b, 0.7)

                RowLayout {
                    id: _rowContent
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 13

                    KivContactMonogram {
                        name: _row.modelData.name
                        size: 38
                        color: _row.accentColor
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 5

                        Text {
                            horizontalAlignment: Text.AlignLeft
                            Layout.fillWidth: true
                            text: _row.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: KivTheme.ink
                        }
                        Row {
                            spacing: 6

                            Repeater {
                                model: _row.modelData.terms

                                Rectangle {
                                    id: _term

                                    required property string modelData

                                    implicitWidth: _termText.implicitWidth + 14
                                    implicitHeight: _termText.implicitHeight + 6
                                    radius: height / 2
                                    color: KivTheme.surface

                                    Text {
                                        id: _termText
                                        horizontalAlignment: Text.AlignLeft
                                        anchors.centerIn: parent
                                        text: _term.modelData
                                        textFormat: Text.PlainText
                                        font.pixelSize: 10
                                        font.weight: Font.Medium
                                        color: KivTheme.mutedInk
                                    }
                                }
                            }
                        }
                    }
                    ColumnLayout {
                        spacing: 4

                        Text {
                            horizontalAlignment: Text.AlignLeft
                            Layout.alignment: Qt.AlignRight
                            text: "SUGGESTED"
                            textFormat: Text.PlainText
                            font.pixelSize: 9
                            font.bold: true
                            font.letterSpacing: 0.7
                            color: KivTheme.readable(_row.accentColor, KivTheme.dark)
                        }
                        Row {
                            Layout.alignment: Qt.AlignRight
                            spacing: 4

                            KivSymbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: _row.modelData.groupSymbol
                                pointSize: 11.5
                                color: _row.accentColor
                            }
                            Text {
                                horizontalAlignment: Text.AlignLeft
                                text: _row.modelData.groupName
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: KivTheme.readable(_row.accentColor, KivTheme.dark)
                            }
                        }
                    }
                    KivButton {
                        id: _moveButton
                        objectName: "moveToButton_" + _row.index
                        text: "Move to"
                        font.pixelSize: 11
                        onClicked: _moveMenu.open()

                        KivListMenu {
                            id: _moveMenu

                            objectName: "moveToMenu_" + _row.index
                            title: "Move to"
                            y: _moveButton.height
                            // Read as it opens: a row costs nothing for each list until asked.
                            entries: _moveMenu.showing ? _model.groups : []
                            entryName: (entry, index) => "moveToGroup_" + _row.index + "_" + index
                            onChosen: index => _model.moveTo(_row.modelData.id, _moveMenu.entries[index].id)
                        }
                    }
                    KivButton {
                        objectName: "acceptSuggestionButton_" + _row.index
                        text: "Accept"
                        prominent: true
                        font.pixelSize: 11
                        onClicked: _model.accept(_row.modelData.id)
                    }
                    AbstractButton {
                        objectName: "notNowButton_" + _row.index
                        implicitWidth: 22
                        implicitHeight: 22
                        Accessible.name: "Not now"
                        KivToolTip {
                            text: "Not now"
                            visible: parent.hovered
                        }
                        onClicked: _model.notNow(_row.modelData.id)

                        contentItem: KivSymbol {
                            name: "xmark"
                            pointSize: 12
                            color: KivTheme.mutedInk
                        }
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: KivTheme.line
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16

            KivSymbol {
                name: "wand.and.stars"
                pointSize: 10.5
                color: KivTheme.mutedInk
                opacity: 0.75
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                text: "Every correction makes your workspace sharper"
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: KivTheme.mutedInk
            }
            Item {
                Layout.fillWidth: true
            }
            KivButton {
                objectName: "doneForNowButton"
                text: "Done for now"
                prominent: true
                onClicked: {
                    _model.finish();
                    root.dismissed();
                }
            }
        }
    }
}
