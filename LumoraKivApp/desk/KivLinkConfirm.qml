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
    // Escape or a click outside cancels; it holds the keys while open.
    KivPopup {
        id: _dialog

        objectName: "linkConfirm"
        parent: Overlay.overlay
        anchors.centerIn: Overlay.overlay
        // Sized from the window, never from its content, so the content lays out inside it.
        width: Math.min(440, Math.max(0, (parent ? parent.width : 440) - 40))
        height: Math.min(implicitHeight, Math.max(0, (parent ? parent.height : implicitHeight) - 40))
        modal: true
        padding: 20
        visible: _gate.pendingLink.length > 0
        onClosed: _gate.cancel()
        contentItem: ColumnLayout {
            spacing: 12

            Text {
                objectName: "linkConfirmTitle"
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                text: "Open this link?"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: KivTheme.ink
            }
            // The whole target, wrapped anywhere; a very long one scrolls, never cut.
            Flickable {
                id: _targetView

                objectName: "linkConfirmTargetView"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: Math.min(_target.implicitHeight, 220)
                contentWidth: width
                contentHeight: _target.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: _targetView.contentHeight > _targetView.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                }

                Text {
                    id: _target

                    objectName: "linkConfirmTarget"
                    horizontalAlignment: Text.AlignLeft
                    width: _targetView.width
                    text: _gate.pendingLink
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    font.pixelSize: 12
                    color: KivTheme.ink
                }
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
