pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The Agent page's body: the empty state with suggestions, or the transcript with the live turn;
// the input bar at the foot; the draft and reminder sheets the answers open; and the link
// confirmation for links in agent text. Everything shown comes from the conversation model.
ColumnLayout {
    id: root

    required property KivAppState appState
    readonly property KivAgentConversationModel model: _model

    // Sends a question; the field empties and keeps the focus unless the text was blank.
    function submit(text: string) {
        if (_model.submit(text)) {
            _bar.text = "";
            _bar.focusField();
        }
    }
    // The view came on screen.
    function appear() {
        _model.attach();
        _bar.focusField();
        _private.scrollToEnd(false);
    }

    objectName: "agentConversation"
    spacing: 0
    onVisibleChanged: {
        if (root.visible)
            root.appear();
    }
    // Hidden behind another tab, it waits until it is shown (the focus stays where it is). Once
    // creation is over: turns arriving while the page is still being made leave its layouts unset.
    Component.onCompleted: {
        if (root.visible)
            Qt.callLater(root.appear);
    }

    KivAgentConversationModel {
        id: _model
        appState: root.appState
        onCountChanged: _private.scrollToEnd(_model.count > 0)
        // Another conversation (History, New): its end, at once, whatever its length.
        onModelReset: _private.scrollToEnd(false)
        // Signalled when the streamed text changes, so no update has to read the whole answer.
        onLiveChanged: _private.scrollToLive()
        onDraftTargetChanged: {
            const target = _model.draftTarget;
            if (target.id !== undefined)
                _draftSheet.present(target.handleID, target.name, target.goal);
        }
        onReminderTargetChanged: {
            const target = _model.reminderTarget;
            if (target.id !== undefined)
                _reminderSheet.presentAdd(target.handleID, target.name, target.title);
        }
    }
    // The transcript keeps one turn's bottom at its bottom (the newest answer, or the live turn
    // while it streams) until the user scrolls it: the place is worked out again whenever the
    // transcript or its turns change size, so a transcript that has only just been shown, or
    // whose turns are still being laid out, ends with that turn in view.
    QtObject {
        id: _private

        // The turn kept in view; null once the user has scrolled.
        property Item anchor: null
        property bool animated: false
        readonly property bool laidOut: _transcript.visible && _transcript.height > 0
        readonly property bool thinking: _model.thinking

        function bring(item: Item, animated: bool) {
            _private.anchor = item;
            _private.animated = animated;
            _followSoon.start();
        }
        function follow() {
            const item = _private.anchor;
            if (!item || !_private.laidOut)
                return; // again once the transcript has its height
            _column.forceLayout();
            const bottom = _column.y + item.y + item.height + 16;
            const limit = Math.max(0, _transcript.contentHeight - _transcript.height);
            const target = Math.min(limit, Math.max(0, bottom - _transcript.height));
            if (_private.animated) {
                _private.animated = false;
                _scroll.stop();
                _scroll.to = target;
                _scroll.start();
            } else if (_scroll.running) {
                _scroll.to = target; // its end moved while it ran
                _scroll.restart();
            } else {
                _transcript.contentY = target;
            }
        }
        function scrollToEnd(animated: bool) {
            _endSoon.animated = animated;
            _endSoon.start();
        }
        // The live turn while a question is being answered, else the newest answer.
        function bringLast(animated: bool) {
            if (_model.thinking) {
                _private.bring(_live, animated);
                return;
            }
            const last = _turns.itemAt(_turns.count - 1);
            if (last) {
                _private.bring(last, animated);
            } else {
                // No turn yet: a question asked now starts at the top, not where the last
                // conversation was left.
                _private.anchor = null;
                _scroll.stop();
                _transcript.contentY = 0;
            }
        }
        function scrollToLive() {
            if (_model.thinking)
                _private.bring(_live, false);
        }

        onLaidOutChanged: _followSoon.start()
        // A question just taken shows below the last answer: the view follows it from the
        // start, not once its text arrives. When it ends the answer takes its place.
        onThinkingChanged: {
            if (_private.thinking)
                _private.bring(_live, true);
            else if (_private.anchor === _live)
                _private.scrollToEnd(true);
        }
    }
    // Once the change that asked has settled (several in one pass make one call).
    Timer {
        id: _followSoon

        interval: 0
        onTriggered: _private.follow()
    }
    Timer {
        id: _endSoon

        property bool animated

        interval: 0
        onTriggered: _private.bringLast(_endSoon.animated)
    }
    KivLinkConfirm {
        id: _links
        appState: root.appState
    }
    KivDraftComposerSheet {
        id: _draftSheet
        appState: root.appState
        onOpenedChanged: {
            if (!_draftSheet.opened)
                _model.closeDraft();
        }
    }
    KivReminderSheet {
        id: _reminderSheet
        appState: root.appState
        onClosed: _model.closeReminder()
    }
    Item {
        objectName: "agentEmptyState"
        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: _model.showsEmptyState

        ColumnLayout {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 430)
            spacing: 18

            KivMark {
                objectName: "agentEmptyMark"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 34
                implicitHeight: 34
                size: 34
                waterline: 0.44
                displacement: 0.08
                Accessible.ignored: true
            }
            Text {
                objectName: "agentEmptyTitle"
                horizontalAlignment: Text.AlignLeft
                Layout.alignment: Qt.AlignHCenter
                text: "What should move next?"
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: KivTheme.ink
            }
            Text {
                Layout.fillWidth: true
                text: "Ask about a person, an open thread, or the context you need before making a move."
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: KivTheme.mutedInk
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 8

                Repeater {
                    model: _model.suggestions

                    delegate: AbstractButton {
                        id: _suggestion

                        required property string modelData
                        required property int index

                        objectName: "agentSuggestion_" + _suggestion.index
                        Layout.alignment: Qt.AlignHCenter
                        Layout.maximumWidth: root.width - 48
                        text: _suggestion.modelData
                        Accessible.name: _suggestion.modelData
                        leftPadding: 14
                        rightPadding: 14
                        topPadding: 7
                        bottomPadding: 7
                        onClicked: {
                            if (_model.submitSuggestion(_suggestion.index)) {
                                _bar.text = "";
                                _bar.focusField();
                            }
                        }

                        contentItem: Text {
                            text: _suggestion.modelData
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            horizontalAlignment: Text.AlignHCenter
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: KivTheme.ink
                        }
                        background: Rectangle {
                            radius: height / 2
                            color: KivTheme.elevated
                            opacity: _suggestion.down ? 0.8 : 1
                        }
                    }
                }
            }
            RowLayout {
                objectName: "agentEmptyError"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: parent.width
                visible: _model.errorText.length > 0
                spacing: 5

                KivSymbol {
                    name: "exclamationmark.circle"
                    pointSize: 11
                    color: KivTheme.mutedInk
                }
                Text {
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    text: _model.errorText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: KivTheme.mutedInk
                }
            }
        }
    }
    Flickable {
        id: _transcript

        objectName: "agentTranscript"
        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: !_model.showsEmptyState
        clip: true
        contentWidth: width
        contentHeight: _column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        onContentHeightChanged: _followSoon.start()
        onHeightChanged: _followSoon.start()
        // The user takes over: the view stays where they leave it.
        onMovementStarted: {
            _scroll.stop();
            _private.anchor = null;
        }
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
            onPressedChanged: {
                if (pressed) {
                    _scroll.stop();
                    _private.anchor = null;
                }
            }
        }

        NumberAnimation {
            id: _scroll

            objectName: "agentTranscriptScroll"
            target: _transcript
            property: "contentY"
            duration: 250
            easing.type: Easing.OutCubic
        }
        Column {
            id: _column

            x: 16
            y: 16
            width: _transcript.width - 32
            spacing: 14

            Repeater {
                id: _turns

                model: _model

                delegate: KivAgentTurn {
                    width: _column.width
                    summaryMaxHeight: Math.max(240, _transcript.height - 140)
                    onDraftRequested: (resultID, handleID) => _model.draftFor(resultID, handleID)
                    onMessagesRequested: handleID => _model.openMessages(handleID)
                    onReviewRequested: (resultID, actionID) => _model.review(resultID, actionID)
                    onSaveRequested: resultID => _model.saveList(resultID)
                    onLinkActivated: link => _links.ask(link)
                }
            }
            KivAgentLiveTurn {
                id: _live

                width: _column.width
                visible: _model.thinking
                query: _model.pendingQuery
                status: _model.liveStatus
                blocks: _model.liveBlocks
                text: _model.liveTail
                onLinkActivated: link => _links.ask(link)
            }
            RowLayout {
                objectName: "agentTranscriptError"
                width: _column.width
                visible: _model.errorText.length > 0
                spacing: 5

                KivSymbol {
                    name: "exclamationmark.circle"
                    pointSize: 11
                    color: KivTheme.mutedInk
                }
                Text {
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    text: _model.errorText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: KivTheme.mutedInk
                }
            }
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: KivTheme.line
    }
    KivAgentInputBar {
        id: _bar

        Layout.fillWidth: true
        conversation: _model
        onSubmitRequested: text => root.submit(text)
    }
}
