pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// One person of an answer: monogram, name and latest message, a draft control and Messages.
RowLayout {
    id: root

    // {id, handleID, name, preview}
    required property var contact

    signal draftRequested(string handleID)
    signal messagesRequested(string handleID)

    spacing: 9

    KivContactMonogram {
        name: root.contact.name
        size: 26
        color: KivTheme.accent
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 1

        Text {
            objectName: "agentContactName"
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            text: root.contact.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: KivTheme.ink
        }
        Text {
            objectName: "agentContactPreview"
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            visible: text.length > 0
            text: root.contact.preview
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: 10
            color: KivTheme.mutedInk
        }
    }
    KivIconButton {
        objectName: "agentContactDraft_" + root.contact.handleID
        help: "Draft a message"
        symbol: "sparkles"
        symbolSize: 13
        tint: KivTheme.accent
        onClicked: root.draftRequested(root.contact.handleID)
    }
    KivIconButton {
        objectName: "agentContactMessages_" + root.contact.handleID
        help: "Open Messages"
        symbol: "arrow.up.right.square"
        symbolSize: 13
        tint: KivTheme.accent
        onClicked: root.messagesRequested(root.contact.handleID)
    }
}
