pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The draft sheet's left pane: what the message should do, the editable draft with its caption,
// the engine's status and its notice.
Item {
    id: root

    required property KivDraftComposerModel model

    implicitWidth: 600
    implicitHeight: 540

    QtObject {
        id: _private

        readonly property KivDraftEngine engine: root.model.engine
    }
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 17

        // Intent block
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 7

            Text {
                horizontalAlignment: Text.AlignLeft
                text: "WHAT SHOULD THIS MESSAGE DO?"
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.bold: true
                font.letterSpacing: 0.7
                color: KivTheme.mutedInk
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 9

                // Return in the goal field is Generate's, so it does nothing while a draft is on its way.
                KivDefaultAction {
                    button: _generate
                }

                KivTextField {
                    objectName: "goalField"
                    Layout.fillWidth: true
                    Accessible.name: "What should this message do?"
                    placeholderText: "e.g. confirm Friday and ask what time works"
                    text: root.model.goal
                    onTextEdited: root.model.goal = text
                }
                KivButton {
                    id: _generate

                    objectName: "generateButton"
                    text: root.model.generateLabel
                    enabled: !_private.engine.thinking
                    onClicked: root.model.generate()
                }
            }
        }
        // Draft block
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8

            RowLayout {
                Layout.fillWidth: true

                Text {
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    text: "REVIEW AND EDIT"
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    font.bold: true
                    font.letterSpacing: 0.7
                    color: KivTheme.mutedInk
                }
                KivSymbol {
                    visible: root.model.caption.length > 0
                    name: root.model.caption === "edited" ? "pencil" : "sparkles"
                    color: root.model.caption === "edited" ? KivTheme.accent : KivTheme.mutedInk
                    pointSize: 9.5
                    implicitWidth: 11
                    implicitHeight: 11
                }
                Text {
                    objectName: "draftCaption"
                    horizontalAlignment: Text.AlignLeft
                    visible: root.model.caption.length > 0
                    text: root.model.caption === "edited" ? "Edited by you" : "Suggested"
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    color: root.model.caption === "edited" ? KivTheme.accent : KivTheme.mutedInk
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 250
                radius: 12
                color: KivTheme.surface
                border.width: 1
                border.color: Qt.rgba(KivTheme.accent.r, KivTheme.accent.g, KivTheme.accent.b, 0.14)

                ScrollView {
                    anchors.fill: parent
                    anchors.margins: 1

                    KivTextArea {
                        objectName: "draftEditor"
                        Accessible.name: "Draft message"
                        padding: 13
                        text: _private.engine.draft
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        enabled: !_private.engine.thinking
                        font.pixelSize: 17
                        color: KivTheme.ink
                        selectByMouse: true
                        background: null
                        onTextChanged: {
                            if (text !== _private.engine.draft)
                                _private.engine.draft = text;
                        }
                    }
                }
                Text {
                    objectName: "draftPlaceholder"
                    horizontalAlignment: Text.AlignLeft
                    x: 19
                    y: 21
                    visible: root.model.placeholderVisible
                    text: "Your editable message will appear here."
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: KivTheme.mutedInk
                }
            }
            // Status line
            RowLayout {
                Layout.fillWidth: true
                visible: _private.engine.thinking
                spacing: 8

                BusyIndicator {
                    implicitWidth: 16
                    implicitHeight: 16
                    running: _private.engine.thinking
                }
                Text {
                    objectName: "thinkingStatus"
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    text: _private.engine.status
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: KivTheme.mutedInk
                }
                KivIconButton {
                    objectName: "stopButton"
                    text: "Stop"
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    padding: 6
                    onClicked: _private.engine.stop()
                }
            }
            RowLayout {
                Layout.fillWidth: true
                visible: !_private.engine.thinking && _private.engine.status.length > 0
                spacing: 4

                KivSymbol {
                    name: "checkmark.circle.fill"
                    color: KivTheme.mutedInk
                    pointSize: 10.5
                    implicitWidth: 12
                    implicitHeight: 12
                }
                Text {
                    objectName: "draftStatus"
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    text: _private.engine.status
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: KivTheme.mutedInk
                }
            }
            Text {
                objectName: "draftError"
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                visible: _private.engine.errorText.length > 0
                text: _private.engine.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: KivTheme.warm
            }
        }
    }
}
