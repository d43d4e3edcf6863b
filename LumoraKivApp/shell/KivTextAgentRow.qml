pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// Pairs the user's phone with the agent's line; the channel holds every state shown here.
Column {
    id: root

    required property KivIntegrationsModel integrations

    spacing: 14

    // The kit's field: theme colours in light and dark, as tall as the button beside it.
    component Field: KivTextField {
        id: _field

        Accessible.name: _field.placeholderText
        font.pixelSize: 13
        color: KivTheme.ink
        placeholderTextColor: KivTheme.mutedInk
        leftPadding: 9
        rightPadding: 9
        topPadding: 6
        bottomPadding: 6
        background: Rectangle {
            radius: 6
            color: KivTheme.elevated
            border.width: _field.activeFocus ? 2 : 1
            border.color: _field.activeFocus ? KivTheme.accent : KivTheme.line
        }
    }

    RowLayout {
        width: root.width
        spacing: 12

        Item {
            implicitWidth: 34
            implicitHeight: 34

            KivSymbol {
                anchors.centerIn: parent
                name: "bubble.left.and.text.bubble.right"
                pointSize: 22
                color: KivTheme.accent
            }
        }
        Column {
            Layout.fillWidth: true
            spacing: 2

            Text {
                horizontalAlignment: Text.AlignLeft
                text: "Text your agent"
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: KivTheme.ink
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                width: parent.width
                text: "Pair your phone and the agent answers you over iMessage — same session, same memory, anywhere."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: KivTheme.mutedInk
            }
        }
        BusyIndicator {
            objectName: "pairingSpinner"
            visible: root.integrations.pairingRow === "unpaired" && root.integrations.pairingBusy
            running: visible
            implicitWidth: 18
            implicitHeight: 18
            Accessible.name: "Pairing"
        }
        KivButton {
            objectName: "startOverButton"
            visible: root.integrations.pairingRow === "codeSent"
            text: "Start over"
            onClicked: root.integrations.startOver()
        }
        KivButton {
            objectName: "unpairButton"
            visible: root.integrations.pairingRow === "paired"
            text: "Unpair"
            onClicked: root.integrations.unpair()
        }
    }

    Row {
        objectName: "phoneEntry"
        visible: root.integrations.pairingRow === "unpaired"
        spacing: 10

        Field {
            id: _phone

            objectName: "phoneField"
            anchors.verticalCenter: parent.verticalCenter
            width: 200
            placeholderText: "Your phone number"
        }
        KivButton {
            objectName: "startPairingButton"
            anchors.verticalCenter: parent.verticalCenter
            text: "Start pairing"
            enabled: root.integrations.canStartPairingWith(_phone.text, root.integrations.pairingBusy)
            onClicked: root.integrations.startPairing(_phone.text)
        }
    }
    Row {
        objectName: "codeEntry"
        visible: root.integrations.pairingRow === "codeSent"
        spacing: 10

        KivDefaultAction {
            button: _verify
        }

        Field {
            id: _code

            objectName: "codeField"
            anchors.verticalCenter: parent.verticalCenter
            width: 110
            placeholderText: "6-digit code"
            inputMethodHints: Qt.ImhDigitsOnly
        }
        KivButton {
            id: _verify

            objectName: "verifyButton"
            anchors.verticalCenter: parent.verticalCenter
            text: "Verify"
            prominent: true
            enabled: root.integrations.canVerifyWith(_code.text, root.integrations.pairingBusy)
            onClicked: {
                root.integrations.verify(_code.text);
                _code.text = "";
            }
        }
    }
    Row {
        objectName: "agentLine"
        visible: root.integrations.pairingRow === "paired"
        spacing: 8

        Text {
            horizontalAlignment: Text.AlignLeft
            anchors.verticalCenter: parent.verticalCenter
            text: root.integrations.agentLine
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            font.family: "monospace"
            color: KivTheme.ink
        }
        AbstractButton {
            objectName: "copyLineButton"
            implicitWidth: 22
            implicitHeight: 22
            Accessible.name: "Copy the number"
            KivToolTip {
                text: "Copy the number"
                visible: parent.hovered
            }
            onClicked: root.integrations.copyLine()

            contentItem: KivSymbol {
                name: "doc.on.doc"
                pointSize: 13
                color: KivTheme.accent
            }
        }
    }
    Text {
        objectName: "pairingNote"
        horizontalAlignment: Text.AlignLeft
        width: root.width
        text: root.integrations.pairingNote
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: KivTheme.mutedInk
    }
    Row {
        objectName: "pairingError"
        visible: root.integrations.pairingError !== ""
        spacing: 6

        KivSymbol {
            name: "exclamationmark.triangle"
            pointSize: 11
            color: KivTheme.warm
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            width: root.width - 24
            text: root.integrations.pairingError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: KivTheme.warm
        }
    }
}
