pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// "Why this draft": the voice figures, the open work and the recent messages the draft was
// built from, as the model read them from the state. Every text is shown as plain text.
Rectangle {
    id: root

    required property KivDraftComposerModel model

    implicitWidth: 340
    color: Qt.rgba(KivTheme.surface.r, KivTheme.surface.g, KivTheme.surface.b, 0.46)

    ScrollView {
        id: _scroll
        objectName: "evidenceScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        ColumnLayout {
            width: _scroll.availableWidth
            spacing: 19

            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 22
                Layout.bottomMargin: 0
                spacing: 5

                Text {
                    horizontalAlignment: Text.AlignLeft
                    text: "Why this draft"
                    textFormat: Text.PlainText
                    font.pixelSize: 17
                    font.bold: true
                    color: KivTheme.ink
                }
                Text {
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    text: "The exact relationship context used to make the suggestion."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: KivTheme.mutedInk
                }
            }
            KivEvidenceCard {
                objectName: "voiceCard"
                Layout.fillWidth: true
                Layout.leftMargin: 22
                Layout.rightMargin: 22
                title: "VOICE MATCH"
                symbol: "waveform"

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 5

                    Text {
                        objectName: "voiceDescription"
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        text: root.model.voiceDescription
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: KivTheme.ink
                    }
                    Text {
                        objectName: "comparedLine"
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        visible: root.model.comparedLine.length > 0
                        text: root.model.comparedLine
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 11
                        color: KivTheme.mutedInk
                    }
                    Text {
                        objectName: "appliedLine"
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        visible: root.model.appliedLine.length > 0
                        text: root.model.appliedLine
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: KivTheme.accent
                    }
                }
            }
            KivEvidenceCard {
                objectName: "openWorkCard"
                Layout.fillWidth: true
                Layout.leftMargin: 22
                Layout.rightMargin: 22
                visible: root.model.openWork.length > 0
                title: "OPEN WORK"
                symbol: "checklist"

                Repeater {
                    model: root.model.openWork

                    Column {
                        id: _item

                        required property var modelData

                        Layout.fillWidth: true
                        spacing: 3

                        Text {
                            objectName: "openWorkTitle"
                            horizontalAlignment: Text.AlignLeft
                            width: _item.width
                            text: _item.modelData.title
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: KivTheme.ink
                        }
                        Text {
                            objectName: "openWorkQuote"
                            horizontalAlignment: Text.AlignLeft
                            width: _item.width
                            text: _item.modelData.quote
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            color: KivTheme.mutedInk
                        }
                    }
                }
            }
            KivEvidenceCard {
                objectName: "recentCard"
                Layout.fillWidth: true
                Layout.leftMargin: 22
                Layout.rightMargin: 22
                Layout.bottomMargin: 22
                title: "RECENT CONTEXT"
                symbol: "text.bubble"
                spacing: 10

                Repeater {
                    model: root.model.recentMessages

                    Column {
                        id: _message

                        required property var modelData

                        Layout.fillWidth: true
                        spacing: 2

                        Text {
                            horizontalAlignment: Text.AlignLeft
                            text: _message.modelData.speaker
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            font.bold: true
                            color: _message.modelData.fromMe ? KivTheme.accent : KivTheme.mutedInk
                        }
                        Text {
                            objectName: "recentMessageText"
                            horizontalAlignment: Text.AlignLeft
                            width: _message.width
                            text: _message.modelData.text
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            color: KivTheme.ink
                        }
                        Text {
                            horizontalAlignment: Text.AlignLeft
                            text: _message.modelData.when
                            textFormat: Text.PlainText
                            font.pixelSize: 9
                            color: KivTheme.mutedInk
                        }
                    }
                }
            }
        }
    }
}
