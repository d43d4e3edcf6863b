pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// Review of the relationship types drafted from the user's history: a working row while drafting,
// else the proposals as cards (Accept / Skip each) or the empty text. "Not now" (Escape) drops
// them all; "Accept all", the default, makes one group per proposal.
Rectangle {
    id: root

    required property KivAppState appState

    signal dismissed

    objectName: "typeProposalsSheet"
    implicitWidth: 560
    implicitHeight: _column.implicitHeight + 48
    color: KivTheme.paper

    KivTypeProposalsModel {
        id: _model
        objectName: "typeProposalsModel"
        appState: root.appState
    }
    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: _notNow.clicked()
    }
    KivDefaultAction {
        button: _acceptAll
    }

    ColumnLayout {
        id: _column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Text {
                horizontalAlignment: Text.AlignLeft
                text: "Types drafted from your history"
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.bold: true
                color: KivTheme.ink
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                text: "Accept what fits. People join a type only when you say so."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: KivTheme.mutedInk
            }
        }
        RowLayout {
            objectName: "proposalsWorking"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 28
            Layout.bottomMargin: 28
            visible: _model.body === "working"
            spacing: 8

            BusyIndicator {
                implicitWidth: 16
                implicitHeight: 16
                running: parent.visible
                Accessible.name: "Working"
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                text: "Reading your history\u2026"
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: KivTheme.accent
            }
        }
        Text {
            objectName: "proposalsEmpty"
            Layout.fillWidth: true
            Layout.topMargin: 28
            Layout.bottomMargin: 28
            visible: _model.body === "empty"
            horizontalAlignment: Text.AlignHCenter
            text: "Nothing confident enough to propose yet. As more conversations come in, try again \u2014 or create a type yourself."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: KivTheme.mutedInk
        }
        ScrollView {
            objectName: "proposalsList"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(380, _cards.implicitHeight)
            visible: _model.body === "list"
            clip: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AsNeeded

            ColumnLayout {
                id: _cards
                width: parent.width
                spacing: 10

                Repeater {
                    model: _model.proposals

                    Rectangle {
                        id: _card

                        required property var modelData
                        required property int index

                        objectName: "proposalCard_" + index
                        Layout.fillWidth: true
                        implicitHeight: _cardRow.implicitHeight + 26
                        radius: 12
                        color: KivTheme.surface

                        RowLayout {
                            id: _cardRow
                            anchors.fill: parent
                            anchors.margins: 13
                            spacing: 12

                            Rectangle {
                                Layout.alignment: Qt.AlignTop
                                Layout.preferredWidth: 32
                                Layout.preferredHeight: 32
                                radius: 16
                                color: Qt.rgba(KivTheme.accent.r, KivTheme.accent.g, KivTheme.accent.b, 0.1)

                                KivSymbol {
                                    anchors.centerIn: parent
                                    name: _card.modelData.symbol
                                    pointSize: 14
                                    color: KivTheme.accent
                                }
                            }
                            ColumnLayout {
                                Layout.alignment: Qt.AlignTop
                                Layout.fillWidth: true
                                Layout.rightMargin: 10
                                spacing: 4

                                Text {
                                    objectName: "proposalName_" + _card.index
                                    horizontalAlignment: Text.AlignLeft
                                    Layout.fillWidth: true
                                    text: _card.modelData.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 14
                                    font.bold: true
                                    color: KivTheme.ink
                                }
                                Text {
                                    objectName: "proposalMembers_" + _card.index
                                    horizontalAlignment: Text.AlignLeft
                                    Layout.fillWidth: true
                                    text: _card.modelData.memberLine
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    font.pixelSize: 11
                                    color: KivTheme.mutedInk
                                }
                                Text {
                                    horizontalAlignment: Text.AlignLeft
                                    Layout.fillWidth: true
                                    visible: _card.modelData.rationale.length > 0
                                    text: _card.modelData.rationale
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    font.pixelSize: 11
                                    color: KivTheme.mutedInk
                                }
                            }
                            AbstractButton {
                                objectName: "skipProposal_" + _card.index
                                Layout.alignment: Qt.AlignTop
                                text: "Skip"
                                Accessible.name: "Skip " + _card.modelData.name
                                padding: 4
                                implicitHeight: 28
                                contentItem: Text {
                                    verticalAlignment: Text.AlignVCenter
                                    text: "Skip"
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: KivTheme.mutedInk
                                }
                                onClicked: _model.skip(_card.modelData.id)
                            }
                            KivButton {
                                objectName: "acceptProposal_" + _card.index
                                Layout.alignment: Qt.AlignTop
                                text: "Accept"
                                font.pixelSize: 11
                                Accessible.name: "Accept " + _card.modelData.name
                                onClicked: _model.accept(_card.modelData.id)
                            }
                        }
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true

            KivButton {
                id: _notNow
                objectName: "proposalsNotNowButton"
                text: "Not now"
                onClicked: {
                    _model.notNow();
                    root.dismissed();
                }
            }
            Item {
                Layout.fillWidth: true
            }
            KivButton {
                id: _acceptAll
                objectName: "acceptAllProposalsButton"
                visible: _model.canAcceptAll
                text: "Accept all"
                prominent: true
                onClicked: {
                    _model.acceptAll();
                    root.dismissed();
                }
            }
        }
    }
}
