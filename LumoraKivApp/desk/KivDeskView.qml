pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The Today page: the header, the brief card, the follow-ups card and the needs-you section,
// in one centred column at most 1,020 wide. Everything shown comes from the Desk's view model.
Flickable {
    id: root

    required property KivAppState appState
    readonly property KivDeskViewModel desk: _desk

    objectName: "deskView"
    contentWidth: root.width
    contentHeight: _column.implicitHeight + 64
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AsNeeded
    }
    // The engine is bound to the state each time the page comes on screen.
    onVisibleChanged: {
        if (root.visible)
            _desk.attach();
    }
    Component.onCompleted: _desk.attach()

    KivDeskViewModel {
        id: _desk
        appState: root.appState
    }
    KivLinkConfirm {
        id: _linkConfirm
        appState: root.appState
    }
    QtObject {
        id: _private

        property bool showFutureWork: false
        readonly property real columnWidth: Math.min(root.width, 1020) - 76
    }
    Rectangle {
        width: root.width
        height: Math.max(root.height, root.contentHeight)
        color: KivTheme.paper
    }
    // The reminder editor, opened on the reminder the Desk is editing.
    KivReminderSheet {
        id: _reminderSheet
        objectName: "deskReminderSheet"
        appState: root.appState
        onClosed: _desk.dismissPending()
    }
    Connections {
        target: _desk
        function onPendingChanged() {
            if (_desk.editingReminderID.length > 0 && !_reminderSheet.opened)
                _reminderSheet.presentEdit(_desk.editingReminderID);
        }
    }
    KivDialog {
        id: _removalAlert

        objectName: "reminderRemovalAlert"
        title: "Remove this reminder?"
        visible: _desk.reminderRemovalText.length > 0
        onClosed: _desk.dismissPending()
        buttons: [
            KivButton {
                objectName: "reminderRemovalConfirm"
                text: "Remove"
                onClicked: _desk.confirmRemoval()
            },
            KivButton {
                objectName: "reminderRemovalCancel"
                text: "Cancel"
                onClicked: _desk.dismissPending()
            }
        ]

        Text {
            objectName: "reminderRemovalText"
            horizontalAlignment: Text.AlignLeft
            width: _removalAlert.availableWidth
            text: _desk.reminderRemovalText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: KivTheme.ink
        }
    }
    KivDialog {
        id: _cancellationAlert

        objectName: "taskCancellationAlert"
        title: "Cancel this future task?"
        visible: _desk.taskCancellationText.length > 0
        onClosed: _desk.dismissPending()
        buttons: [
            KivButton {
                objectName: "taskCancellationConfirm"
                text: "Cancel task"
                onClicked: _desk.confirmCancellation()
            },
            KivButton {
                objectName: "taskCancellationKeep"
                text: "Keep task"
                onClicked: _desk.dismissPending()
            }
        ]

        Text {
            objectName: "taskCancellationText"
            horizontalAlignment: Text.AlignLeft
            width: _cancellationAlert.availableWidth
            text: _desk.taskCancellationText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: KivTheme.ink
        }
    }
    ColumnLayout {
        id: _column

        x: (root.width - Math.min(root.width, 1020)) / 2 + 38
        y: 32
        width: _private.columnWidth
        spacing: 28

        KivPageHeader {
            objectName: "deskHeader"
            Layout.fillWidth: true
            title: "Today"
            subtitle: _desk.subtitle
        }
        // The brief card: a thin rule, the mark and the brief's texts.
        Item {
            objectName: "briefCard"
            visible: _desk.briefShown
            Layout.fillWidth: true
            implicitHeight: _briefRow.implicitHeight + 4

            // Anchored, so a right-to-left window puts the rule at the card's right.
            Rectangle {
                anchors.left: parent.left
                width: 1
                height: parent.height
                color: KivTheme.line
            }
            RowLayout {
                id: _briefRow

                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 18
                y: 2
                spacing: 16

                KivMark {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 3
                    size: 24
                    width: 24
                    height: 24
                    waterline: 0.44
                    displacement: 0.08
                    Accessible.ignored: true
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.rightMargin: 16
                    spacing: 6

                    Text {
                        horizontalAlignment: Text.AlignLeft
                        text: "Ostrel\u2019s brief"
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: KivTheme.mutedInk
                    }
                    Text {
                        objectName: "briefHeadline"
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        text: _desk.briefHeadline
                        textFormat: Text.PlainText
                        font.pixelSize: 21
                        font.weight: Font.DemiBold
                        font.letterSpacing: -0.2
                        color: KivTheme.ink
                        wrapMode: Text.Wrap
                    }
                    KivInlineMarkdownText {
                        objectName: "briefBody"
                        visible: _desk.briefBody.length > 0
                        Layout.fillWidth: true
                        html: _desk.briefBody
                        font.pixelSize: 13
                        color: KivTheme.mutedInk
                        onLinkOpened: link => _linkConfirm.ask(link)
                    }
                    Text {
                        objectName: "briefFootnote"
                        horizontalAlignment: Text.AlignLeft
                        Layout.topMargin: 2
                        text: _desk.briefFootnote
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: KivTheme.mutedInk
                    }
                }
            }
        }
        KivFollowUpsCard {
            Layout.fillWidth: true
            desk: _desk
        }
        // Needs you: the note, the header, then the rows or one state card.
        ColumnLayout {
            objectName: "needsYouSection"
            Layout.fillWidth: true
            spacing: 8

            RowLayout {
                objectName: "relayNote"
                Layout.fillWidth: true
                visible: _desk.relayNote.length > 0
                spacing: 6

                KivSymbol {
                    Layout.alignment: Qt.AlignTop
                    name: "exclamationmark.triangle"
                    pointSize: 11
                    color: KivTheme.warm
                }
                Text {
                    objectName: "relayNoteText"
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    text: _desk.relayNote
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: KivTheme.ink
                }
            }
            RowLayout {
                objectName: "partialNote"
                visible: _desk.showsPartialNote
                spacing: 6

                KivSymbol {
                    name: "arrow.clockwise"
                    pointSize: 11
                    color: KivTheme.mutedInk
                }
                Text {
                    horizontalAlignment: Text.AlignLeft
                    text: "A few conversations haven\u2019t been analyzed yet \u2014 they\u2019ll be picked up automatically on the next refresh."
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: KivTheme.mutedInk
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 5

                Text {
                    horizontalAlignment: Text.AlignLeft
                    text: "Needs you"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: KivTheme.ink
                }
                Item {
                    Layout.fillWidth: true
                }
                Text {
                    objectName: "queueDetail"
                    horizontalAlignment: Text.AlignLeft
                    text: _desk.queueDetail
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: KivTheme.mutedInk
                }
                Text {
                    objectName: "futureWorkDot"
                    horizontalAlignment: Text.AlignLeft
                    visible: _desk.futureWorkCount > 0
                    text: "\u00B7"
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: KivTheme.mutedInk
                    // A separator, not a word: neither read out nor held to the reading floor.
                    Accessible.ignored: true
                }
                AbstractButton {
                    id: _futureToggle

                    readonly property string help: _private.showFutureWork ? "Hide reminders and future tasks" : "Review reminders and future tasks"

                    objectName: "futureWorkToggle"
                    visible: _desk.futureWorkCount > 0
                    Accessible.name: _futureToggle.help
                    KivToolTip {
                        text: _futureToggle.help
                        visible: _futureToggle.hovered
                        delay: 600
                    }
                    onClicked: _private.showFutureWork = !_private.showFutureWork

                    KivPopup {
                        objectName: "futureWorkPopup"
                        y: _futureToggle.height + 6
                        x: _futureToggle.width - width
                        width: 480
                        padding: 0
                        visible: _private.showFutureWork
                        onClosed: _private.showFutureWork = false
                        // The popover draws its own card.
                        background: Item {}

                        KivFutureWorkPopover {
                            width: 480
                            appState: root.appState
                            desk: _desk
                            onCloseRequested: _private.showFutureWork = false
                        }
                    }

                    contentItem: Text {
                        text: _desk.futureWorkToggle + "  \u2304"
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        font.weight: Font.Medium
                        color: KivTheme.accent
                    }
                }
            }
            Rectangle {
                objectName: "emptyCard"
                visible: _desk.emptyCard.length > 0
                Layout.fillWidth: true
                implicitHeight: _cardColumn.implicitHeight + 2 * (_desk.emptyCard === "analyzing" ? 50 : _desk.emptyCard === "clear" ? 54 : 48)
                radius: 12
                color: KivTheme.surface

                ColumnLayout {
                    id: _cardColumn

                    anchors.centerIn: parent
                    width: parent.width - 40
                    spacing: _desk.emptyCard === "analyzing" ? 11 : 10

                    ProgressBar {
                        id: _bar

                        objectName: "analysisBar"
                        visible: _desk.emptyCard === "analyzing" && _desk.hasProgress
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: 240
                        from: 0
                        to: _desk.progressTotal
                        value: _desk.progressValue
                        Accessible.name: "Analysis progress"

                        background: Rectangle {
                            implicitHeight: 6
                            radius: 3
                            color: KivTheme.line
                        }
                        contentItem: Item {
                            implicitHeight: 6

                            Rectangle {
                                width: parent.width * _bar.visualPosition
                                height: parent.height
                                radius: 3
                                color: KivTheme.accent
                            }
                        }
                    }
                    BusyIndicator {
                        visible: _desk.emptyCard === "analyzing" && !_desk.hasProgress
                        running: visible
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 20
                        implicitHeight: 20
                        Accessible.name: "Analyzing"
                    }
                    KivSymbol {
                        visible: _desk.emptyCard !== "analyzing"
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: _desk.emptyCard === "clear" ? 30 : 25
                        implicitHeight: implicitWidth
                        name: _desk.emptyCard === "clear" ? "checkmark.circle.fill" : _desk.emptyCard === "failed" ? "sparkles" : "exclamationmark.triangle.fill"
                        pointSize: _desk.emptyCard === "clear" ? 30 : 25
                        color: KivTheme.accent
                    }
                    Text {
                        objectName: "emptyCardTitle"
                        horizontalAlignment: Text.AlignLeft
                        Layout.alignment: Qt.AlignHCenter
                        text: _desk.emptyCardTitle
                        textFormat: Text.PlainText
                        font.pixelSize: _desk.emptyCard === "clear" ? 18 : 16
                        font.weight: Font.DemiBold
                        color: KivTheme.ink
                    }
                    Text {
                        objectName: "emptyCardDetail"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.maximumWidth: _desk.emptyCard === "analyzing" ? 440 : _desk.emptyCard === "partial" ? 460 : _cardColumn.width
                        text: _desk.emptyCardDetail
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: KivTheme.mutedInk
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                    }
                    KivButton {
                        objectName: "tryAgainButton"
                        visible: _desk.showsTryAgain
                        Layout.alignment: Qt.AlignHCenter
                        text: "Try again"
                        font.pixelSize: 11
                        onClicked: _desk.tryAgain()
                    }
                }
            }
            Repeater {
                model: _desk.actions

                delegate: KivDeskActionRow {
                    Layout.fillWidth: true
                    appState: root.appState
                }
            }
            AbstractButton {
                id: _showMore

                objectName: "showMoreButton"
                visible: _desk.showMoreText.length > 0
                Layout.topMargin: 2
                Accessible.name: _desk.showMoreText
                onClicked: _desk.toggleShowAll()

                contentItem: Text {
                    text: _desk.showMoreText
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: KivTheme.mutedInk
                }
            }
        }
    }
}
