pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import LumoraKiv

// Shown when the Messages history cannot be read: what Ostrel does, why access failed, the way
// to the settings pane and a fresh probe; beside it a fixed preview of two sample cards.
Rectangle {
    id: root

    required property KivAppState appState

    objectName: "accessView"
    color: KivTheme.paper

    KivShellModel {
        id: _shell
        appState: root.appState
    }
    component FeatureRow: RowLayout {
        id: row

        required property string title
        required property string detail

        Layout.fillWidth: true
        spacing: 10

        KivSymbol {
            Layout.alignment: Qt.AlignTop
            name: "checkmark.circle.fill"
            pointSize: 15
            color: KivTheme.accent
        }
        Column {
            Layout.fillWidth: true
            spacing: 2

            Text {
                horizontalAlignment: Text.AlignLeft
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: KivTheme.ink
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                width: parent.width
                text: row.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: KivTheme.mutedInk
            }
        }
    }
    component SampleCard: Rectangle {
        id: card

        required property string icon
        required property string title
        required property string quote

        Layout.fillWidth: true
        implicitHeight: _cardColumn.implicitHeight + 32
        radius: 12
        color: KivTheme.paper

        Column {
            id: _cardColumn
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 10

            RowLayout {
                width: parent.width
                spacing: 9

                KivSymbol {
                    name: card.icon
                    pointSize: 15
                    color: KivTheme.accent
                }
                Text {
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    text: card.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: KivTheme.ink
                }
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                width: parent.width
                text: "\u201C" + card.quote + "\u201D"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: KivTheme.mutedInk
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // The explanation scrolls when a short window cannot hold it (the places of the
        // databases make it longer where they are copies).
        Flickable {
            id: _explanation

            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.maximumWidth: 580 + 88
            Layout.preferredWidth: 580 + 88
            contentWidth: width
            contentHeight: Math.max(height, _left.implicitHeight + 88)
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            ColumnLayout {
                id: _left

                x: 44
                y: Math.max(44, (_explanation.height - implicitHeight) / 2)
                width: _explanation.width - 88
                spacing: 22

                KivMark {
                    size: 42
                    width: 42
                    height: 42
                    waterline: 0.44
                    displacement: 0.08
                    Accessible.ignored: true
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    Text {
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        text: "Turn Messages into your relationship operating system"
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 30
                        font.bold: true
                        color: KivTheme.ink
                    }
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        text: "Ostrel finds what needs you, remembers how every person fits into your work, and prepares the next move from years of context."
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        lineHeightMode: Text.FixedHeight
                        lineHeight: 21
                        font.pixelSize: 14
                        color: KivTheme.mutedInk
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    FeatureRow {
                        title: "Know what needs you"
                        detail: "Requests, unanswered questions, promises, and reminders become one focused day."
                    }
                    FeatureRow {
                        title: "See your professional world"
                        detail: "People organize into useful relationship types and living lists."
                    }
                    FeatureRow {
                        title: "Ask with full context"
                        detail: "Your agent can investigate conversations before giving you a precise answer."
                    }
                }
                KivSourcePlaces {
                    objectName: "sourcePlaces"
                    Layout.fillWidth: true
                    visible: !_shell.offersSettingsPane
                    places: _shell.sourcePlaces
                    instructions: _shell.copyInstructions
                }
                RowLayout {
                    spacing: 10

                    KivButton {
                        objectName: "openFullDiskAccessButton"
                        visible: _shell.offersSettingsPane
                        text: "Open Full Disk Access"
                        prominent: true
                        onClicked: _shell.openFullDiskAccessSettings()
                    }
                    KivButton {
                        objectName: "checkAgainButton"
                        text: "Check again"
                        prominent: !_shell.offersSettingsPane
                        onClicked: _shell.recheckAccess()
                    }
                }
                Text {
                    objectName: "accessDetail"
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    text: _shell.accessDetail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: KivTheme.mutedInk
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: KivTheme.surface

            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 68, 390)
                spacing: 12

                Text {
                    horizontalAlignment: Text.AlignLeft
                    text: "TODAY"
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    font.bold: true
                    font.letterSpacing: 0.8
                    color: KivTheme.accent
                }
                SampleCard {
                    objectName: "firstSampleCard"
                    icon: "tray.full.fill"
                    title: _shell.firstSampleCardTitle
                    quote: "Could you send it before our 3pm?"
                }
                SampleCard {
                    objectName: "secondSampleCard"
                    icon: "checkmark.seal.fill"
                    title: _shell.secondSampleCardTitle
                    quote: "I'll share the training plan tomorrow"
                }
            }
        }
    }
}
