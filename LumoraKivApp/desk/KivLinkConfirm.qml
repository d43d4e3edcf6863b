pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// Asks before a link of model-written text opens: shows the full target with Open and Cancel.
// A host calls ask(link) from its text's link signal; a target that may not open does nothing.
Item {
    id: root

    required property KivAppState appState

    function ask(link: string) {
        _gate.ask(link);
    }

    KivLinkGate {
        id: _gate
        objectName: "linkGate"
        appState: root.appState
    }
    Dialog {
        objectName: "linkConfirm"
        parent: Overlay.overlay
        anchors.centerIn: Overlay.overlay
        modal: true
        title: "Open this link?"
        visible: _gate.pendingLink.length > 0
        onClosed: _gate.cancel()

        ColumnLayout {
            width: 360
            spacing: 16

            Text {
                objectName: "linkConfirmTarget"
                Layout.fillWidth: true
                text: _gate.pendingLink
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                color: KivTheme.ink
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8

                KivButton {
                    objectName: "linkConfirmCancel"
                    text: "Cancel"
                    onClicked: _gate.cancel()
                }
                KivButton {
                    objectName: "linkConfirmOpen"
                    text: "Open"
                    prominent: true
                    onClicked: _gate.confirm()
                }
            }
        }
    }
}
