import QtQuick
import QtQuick.Controls
import LumoraKiv

// An alert in the kit's colours, centred below the menu bar: its title, the content, and
// `buttons` (KivButton) at the bottom right. Escape cancels it (rejected, then closed), and the
// focus goes back to the control that opened it.
Dialog {
    id: root

    // The buttons of the foot, in order; a DialogButtonBox.buttonRole makes one accept or reject.
    property alias buttons: _box.contentData
    readonly property real clearTop: (ApplicationWindow.menuBar ? ApplicationWindow.menuBar.height : 0) + 12

    parent: Overlay.overlay
    x: Math.round(((root.parent ? root.parent.width : 0) - root.width) / 2)
    y: Math.round(root.clearTop + Math.max(0, ((root.parent ? root.parent.height : 0) - root.clearTop - root.height) / 2))
    width: 380
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 20
    topPadding: 8
    bottomPadding: 8

    KivFocusReturn {
        popup: root
    }

    background: Rectangle {
        radius: 12
        color: KivTheme.elevated
        border.width: 1
        border.color: KivTheme.line
    }
    header: Text {
        objectName: "dialogTitle"
        visible: root.title.length > 0
        text: root.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        leftPadding: 20
        rightPadding: 20
        topPadding: 18
        bottomPadding: 4
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: KivTheme.ink
    }
    footer: DialogButtonBox {
        id: _box

        alignment: Qt.AlignRight
        spacing: 8
        padding: 20
        topPadding: 8
        bottomPadding: 16
        delegate: KivButton {}
        background: null
    }
}
