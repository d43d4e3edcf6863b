import QtQuick
import QtQuick.Controls
import LumoraKiv

// The help tip of a control, in the kit's colours, declared inside the control:
//     KivToolTip { text: "Stop"; visible: parent.hovered }
ToolTip {
    id: root

    width: Math.min(root.implicitWidth, 320)
    delay: 600
    padding: 6
    leftPadding: 8
    rightPadding: 8
    font.pixelSize: 12
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent | Popup.CloseOnReleaseOutsideParent

    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: root.font
        color: KivTheme.ink
    }
    background: Rectangle {
        radius: 6
        color: KivTheme.elevated
        border.width: 1
        border.color: KivTheme.line
    }
}
