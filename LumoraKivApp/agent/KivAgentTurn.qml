pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// One finished turn: the question, then the answer card with its people, the moves the agent
// prepared and the save-as-list control. Agent text arrives already rendered.
ColumnLayout {
    id: root

    required property string resultID
    required property string query
    required property string title
    required property var summaryPieces // rich text from our renderer, in pieces
    // The tallest the answer's text stands; a longer answer scrolls inside its card.
    property real summaryMaxHeight: 600
    required property var contacts
    required property string moreContacts
    required property var actions
    required property bool canSave
    required property bool saved

    signal draftRequested(string resultID, string handleID)
    signal messagesRequested(string handleID)
    signal reviewRequested(string resultID, string actionID)
    signal saveRequested(string resultID)
    signal linkActivated(string link)

    objectName: "agentTurn_" + root.resultID
    spacing: 10

    KivAgentUserBubble {
        Layout.fillWidth: true
        text: root.query
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 9

        KivMark {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            implicitWidth: 24
            implicitHeight: 24
            size: 24
            waterline: 0.44
            displacement: 0.08
            Accessible.ignored: true
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: _card.implicitHeight + 26
            radius: 12
            color: KivTheme.elevated

            ColumnLayout {
                id: _card

                x: 13
                y: 13
                width: parent.width - 26
                spacing: 10

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 5

                    Text {
                        objectName: "agentTurnTitle"
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        text: root.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        color: KivTheme.ink
                    }
                    // Only the pieces in sight are made, however long the answer: one huge text
                    // item would redraw every line on each frame of a scroll.
                    ListView {
                        id: _summary

                        objectName: "agentTurnSummaryView"
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(_summary.contentHeight, root.summaryMaxHeight)
                        interactive: _summary.contentHeight > _summary.height
                        clip: _summary.interactive
                        boundsBehavior: Flickable.StopAtBounds
                        model: root.summaryPieces
                        ScrollBar.vertical: ScrollBar {
                            policy: _summary.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
                        }

                        delegate: KivInlineMarkdownText {
                            required property string modelData

                            objectName: "agentTurnSummary"
                            width: _summary.width
                            html: modelData
                            font.pixelSize: 12
                            color: KivTheme.ink
                            onLinkOpened: link => root.linkActivated(link)
                        }
                    }
                }
                Rectangle {
                    objectName: "agentContacts"
                    Layout.fillWidth: true
                    visible: root.contacts.length > 0
                    implicitHeight: _contacts.implicitHeight
                    radius: 9
                    color: Qt.rgba(KivTheme.paper.r, KivTheme.paper.g, KivTheme.paper.b, 0.72)

                    ColumnLayout {
                        id: _contacts

                        width: parent.width
                        spacing: 0

                        Repeater {
                            model: root.contacts

                            delegate: ColumnLayout {
                                id: _contact

                                required property var modelData
                                required property int index

                                Layout.fillWidth: true
                                spacing: 0

                                KivAgentContactRow {
                                    objectName: "agentContactRow_" + _contact.modelData.handleID
                                    Layout.fillWidth: true
                                    Layout.leftMargin: 10
                                    Layout.rightMargin: 10
                                    Layout.topMargin: 7
                                    Layout.bottomMargin: 7
                                    contact: _contact.modelData
                                    onDraftRequested: handleID => root.draftRequested(root.resultID, handleID)
                                    onMessagesRequested: handleID => root.messagesRequested(handleID)
                                }
                                Rectangle {
                                    objectName: "agentContactDivider"
                                    visible: _contact.index < root.contacts.length - 1
                                    Layout.fillWidth: true
                                    implicitHeight: 1
                                    color: KivTheme.line
                                    opacity: 0.45
                                }
                            }
                        }
                        Text {
                            objectName: "agentMoreContacts"
                            horizontalAlignment: Text.AlignLeft
                            visible: root.moreContacts.length > 0
                            Layout.fillWidth: true
                            padding: 8
                            text: root.moreContacts
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            font.weight: Font.DemiBold
                            color: KivTheme.mutedInk
                        }
                    }
                }
                ColumnLayout {
                    objectName: "agentNextMoves"
                    Layout.fillWidth: true
                    visible: root.actions.length > 0
                    spacing: 7

                    Text {
                        horizontalAlignment: Text.AlignLeft
                        text: "Next moves"
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: KivTheme.mutedInk
                    }
                    Repeater {
                        model: root.actions

                        delegate: KivAgentActionRow {
                            required property var modelData

                            Layout.fillWidth: true
                            action: modelData
                            onReviewRequested: actionID => root.reviewRequested(root.resultID, actionID)
                        }
                    }
                    RowLayout {
                        spacing: 5

                        KivSymbol {
                            name: "hand.raised"
                            pointSize: 9
                            color: KivTheme.mutedInk
                        }
                        Text {
                            horizontalAlignment: Text.AlignLeft
                            text: "Nothing happens until you review it."
                            textFormat: Text.PlainText
                            font.pixelSize: 9
                            color: KivTheme.mutedInk
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    visible: root.canSave

                    Item {
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        objectName: "agentSaved_" + root.resultID
                        visible: root.saved
                        spacing: 4

                        KivSymbol {
                            name: "checkmark"
                            pointSize: 10
                            color: KivTheme.accent
                        }
                        Text {
                            horizontalAlignment: Text.AlignLeft
                            text: "Saved"
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            font.weight: Font.DemiBold
                            color: KivTheme.accent
                        }
                    }
                    KivButton {
                        objectName: "agentSaveList_" + root.resultID
                        visible: !root.saved
                        id: _save

                        text: "Save list"
                        font.pixelSize: 11
                        padding: 4
                        leftPadding: 10
                        rightPadding: 10
                        onClicked: root.saveRequested(root.resultID)

                        contentItem: RowLayout {
                            spacing: 4

                            KivSymbol {
                                name: "plus"
                                pointSize: 10
                                color: KivTheme.ink
                            }
                            Text {
                                horizontalAlignment: Text.AlignLeft
                                text: _save.text
                                textFormat: Text.PlainText
                                font: _save.font
                                color: KivTheme.ink
                            }
                        }
                    }
                }
            }
        }
    }
}
