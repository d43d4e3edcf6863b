pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The turn of the running question: the question, the status line and the text so far.
ColumnLayout {
    id: root

    required property string query
    required property string status
    // The answer so far, rich text from our renderer, in pieces one under the other: blocks that
    // no longer change, each laid out once (a list model, role "block"), then the open part, the
    // only piece a streamed update redraws. Both empty before the first words.
    property KivAgentLiveBlocks blocks: null
    required property string text

    signal linkActivated(string link)

    objectName: "agentLiveTurn"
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
                spacing: 8

                RowLayout {
                    spacing: 8

                    BusyIndicator {
                        running: root.visible
                        implicitWidth: 14
                        implicitHeight: 14
                        Accessible.name: "Working"
                    }
                    Text {
                        objectName: "agentLiveStatus"
                        horizontalAlignment: Text.AlignLeft
                        text: root.status
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: KivTheme.accent
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: _blocks.count > 0 || root.text.length > 0
                    spacing: 0

                    Repeater {
                        id: _blocks

                        model: root.blocks
                        delegate: KivInlineMarkdownText {
                            required property string block

                            Layout.fillWidth: true
                            html: block
                            font.pixelSize: 12
                            color: KivTheme.ink
                            onLinkOpened: link => root.linkActivated(link)
                        }
                    }
                    KivInlineMarkdownText {
                        objectName: "agentLiveText"
                        Layout.fillWidth: true
                        visible: root.text.length > 0
                        html: root.text
                        font.pixelSize: 12
                        color: KivTheme.ink
                        onLinkOpened: link => root.linkActivated(link)
                    }
                }
            }
        }
    }
}
