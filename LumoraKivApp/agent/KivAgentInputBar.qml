pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The question field with send, or stop while a question runs. Return always submits; the
// conversation decides what a submission does. The field is never disabled.
Rectangle {
    id: root

    required property KivAgentConversationModel conversation
    property alias text: _field.text

    signal submitRequested(string text)

    function focusField() {
        _field.forceActiveFocus();
    }

    implicitHeight: 44
    color: KivTheme.paper

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 13
        anchors.rightMargin: 13
        spacing: 9

        KivTextField {
            id: _field

            objectName: "agentInput"
            Layout.fillWidth: true
            placeholderText: "Ask about a person, open work, or the next move\u2026"
            Accessible.name: "Ask Ostrel"
            font.pixelSize: 13
            color: KivTheme.ink
            placeholderTextColor: KivTheme.mutedInk
            background: null
            onAccepted: root.submitRequested(_field.text)
        }
        AbstractButton {
            objectName: "agentStop"
            visible: root.conversation.thinking
            implicitWidth: 26
            implicitHeight: 26
            Accessible.name: "Stop"
            KivToolTip {
                text: "Stop"
                visible: parent.hovered
            }
            onClicked: root.conversation.stop()

            background: Rectangle {
                radius: 13
                color: KivTheme.accent
            }
            contentItem: Item {
                KivSymbol {
                    anchors.centerIn: parent
                    name: "stop.fill"
                    pointSize: 9
                    color: KivTheme.paper
                }
            }
        }
        AbstractButton {
            objectName: "agentSend"
            visible: !root.conversation.thinking
            enabled: root.conversation.canSend(_field.text)
            implicitWidth: 26
            implicitHeight: 26
            Accessible.name: "Send"
            onClicked: root.submitRequested(_field.text)

            background: Rectangle {
                radius: 13
                color: KivTheme.accent
                opacity: parent.enabled ? 1 : 0.4
            }
            contentItem: Item {
                KivSymbol {
                    anchors.centerIn: parent
                    name: "arrow.up"
                    pointSize: 11
                    color: KivTheme.paper
                }
            }
        }
    }
}
