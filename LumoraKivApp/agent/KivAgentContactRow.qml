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
    ToolButton {
        objectName: "agentContactDraft_" + root.contact.handleID
        Accessible.name: "Draft a message"
        KivToolTip {
            text: "Draft a message"
            visible: parent.hovered
        }
        onClicked: root.draftRequested(root.contact.handleID)

        contentItem: KivSymbol {
            name: "sparkles"
            pointSize: 13
            color: KivTheme.accent
        }
    }
    ToolButton {
        objectName: "agentContactMessages_" + root.contact.handleID
        Accessible.name: "Open Messages"
        KivToolTip {
            text: "Open Messages"
            visible: parent.hovered
        }
        onClicked: root.messagesRequested(root.contact.handleID)

        contentItem: KivSymbol {
            name: "arrow.up.right.square"
            pointSize: 13
            color: KivTheme.accent
        }
    }
}
