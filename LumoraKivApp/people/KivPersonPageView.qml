pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// One relationship's page in the detail column: header and actions, where things stand, the
// figures and the activity chart, the calendar, the rhythm, open and recently closed work and
// the memory note. Every text and rule comes from KivPersonPageModel; names, messages and the
// memory note are shown as plain text.
Rectangle {
    id: root

    required property KivAppState appState
    required property string handleID

    objectName: "personPage"
    color: KivTheme.paper

    KivPersonPageModel {
        id: _model
        appState: root.appState
        handleID: root.handleID
    }
    KivBackBarModel {
        id: _back
        appState: root.appState
    }
    QtObject {
        id: _private

        property bool editingMemory: false
    }

    // The state has no conversation for the handle.
    ColumnLayout {
        objectName: "personMissing"
        anchors.centerIn: parent
        visible: !_model.exists
        spacing: 8

        Text {
            horizontalAlignment: Text.AlignLeft
            Layout.alignment: Qt.AlignHCenter
            text: "This conversation isn't in the corpus anymore."
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: KivTheme.ink
        }
        KivButton {
            objectName: "personMissingBack"
            Layout.alignment: Qt.AlignHCenter
            text: "Back"
            onClicked: _back.back()
        }
    }
    KivBackBar {
        id: _backBar

        visible: _model.exists
        width: root.width
        appState: root.appState
        label: _model.backLabel
    }
    ScrollView {
        id: _scroll

        objectName: "personScroll"
        visible: _model.exists
        anchors.top: _backBar.bottom
        anchors.topMargin: 6
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            x: 30
            width: Math.min(860, _scroll.availableWidth - 60)
            spacing: 22

            KivPersonPageHeader {
                Layout.fillWidth: true
                Layout.topMargin: 8
                appState: root.appState
                model: _model
                onReplyRequested: _draft.present(root.handleID, _model.name, "")
            }
            // Where things stand.
            Rectangle {
                objectName: "whereThingsStand"
                Layout.fillWidth: true
                implicitHeight: _card.implicitHeight + 32
                radius: 12
                color: KivTheme.elevated

                ColumnLayout {
                    id: _card

                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 9

                    RowLayout {
                        spacing: 7

                        KivMark {
                            size: 15
                            width: 15
                            height: 15
                            waterline: 0.44
                            displacement: 0.08
                            Accessible.ignored: true
                        }
                        Text {
                            horizontalAlignment: Text.AlignLeft
                            text: "Where things stand"
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: KivTheme.mutedInk
                        }
                    }
                    Text {
                        objectName: "standHeadline"
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        text: _model.headline
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: KivTheme.ink
                    }
                    Text {
                        objectName: "standSentence"
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        text: _model.sentence
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        lineHeight: 1.15
                        font.pixelSize: 12
                        color: KivTheme.mutedInk
                    }
                }
            }
            // The figures and the twelve-month chart.
            Flow {
                objectName: "personStats"
                Layout.fillWidth: true
                spacing: 10

                KivStatBlock {
                    objectName: "personStat_state"
                    value: _model.stateText
                    label: "State"
                    tint: KivTheme[_model.stateTint] ?? KivTheme.ink
                }
                KivStatBlock {
                    objectName: "personStat_last"
                    value: _model.lastExchange
                    label: "Last exchange"
                    tint: KivTheme[_model.lastExchangeTint] ?? KivTheme.ink
                }
                KivStatBlock {
                    objectName: "personStat_type"
                    value: _model.relationshipType
                    label: "Relationship type"
                }
                KivStatBlock {
                    objectName: "personStat_loops"
                    value: _model.openLoops
                    label: "Open loops"
                    tint: KivTheme[_model.openLoopsTint] ?? KivTheme.ink
                }
                Rectangle {
                    implicitWidth: _activity.implicitWidth + 32
                    implicitHeight: _activity.implicitHeight + 24
                    radius: 12
                    color: KivTheme.elevated

                    ColumnLayout {
                        id: _activity

                        x: 16
                        y: 12
                        spacing: 3

                        KivActivityBars {
                            appState: root.appState
                            handleID: root.handleID
                        }
                        Text {
                            horizontalAlignment: Text.AlignLeft
                            text: "12 months"
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            font.weight: Font.DemiBold
                            color: KivTheme.mutedInk
                        }
                    }
                }
            }
            KivPersonPageSections {
                Layout.fillWidth: true
                appState: root.appState
                model: _model
            }
            // The memory note.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true

                    KivSectionLabel {
                        text: "Ostrel memory"
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    KivButton {
                        objectName: "memoryEditButton"
                        text: _private.editingMemory ? "Save" : "Edit"
                        font.pixelSize: 11
                        padding: 4
                        onClicked: {
                            if (_private.editingMemory) {
                                _model.saveNote(_editor.text);
                                _private.editingMemory = false;
                            } else {
                                _editor.text = _model.noteForEditing();
                                _private.editingMemory = true;
                            }
                        }
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: (_private.editingMemory ? _editor.implicitHeight : _note.implicitHeight) + 28
                    radius: 12
                    color: KivTheme.elevated

                    Text {
                        id: _note

                        objectName: "memoryText"
                        horizontalAlignment: Text.AlignLeft
                        visible: !_private.editingMemory
                        x: 14
                        y: 14
                        width: parent.width - 28
                        text: _model.memoryText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: KivTheme.mutedInk
                    }
                    KivTextArea {
                        id: _editor

                        objectName: "memoryEditor"
                        visible: _private.editingMemory
                        x: 14
                        y: 14
                        width: parent.width - 28
                        implicitHeight: Math.max(84, contentHeight + topPadding + bottomPadding)
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 12
                        color: KivTheme.ink
                        padding: 0
                        background: null
                        Accessible.name: "Ostrel memory"
                        // Escape in a note being written keeps the page, and the note, open.
                        Keys.onEscapePressed: {}
                    }
                }
            }
            Item {
                implicitHeight: 18
            }
        }
    }
    KivDraftComposerSheet {
        id: _draft

        objectName: "personDraftSheet"
        appState: root.appState
    }
}
