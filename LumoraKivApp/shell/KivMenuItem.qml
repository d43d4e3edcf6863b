import QtQuick
import QtQuick.Controls
import LumoraKiv

// One entry of a KivMenu. `label` is shown as written: an "&" in a name is an ampersand, never
// a mnemonic (the item's text doubles it for the control). A long label elides at its end; the
// items of a menu share one left edge, a check mark (while checked) or submenu arrow sitting
// outside it.
MenuItem {
    id: root

    property string label

    // What the control's text shows: for items a menu makes itself (a submenu's entry), their
    // text; for the others, `label`.
    readonly property string shown: root.text.replace(/&&/g, "&")

    // A submenu's entry and an action's take their words from them.
    text: root.subMenu ? root.subMenu.title : root.action ? root.action.text : root.label.replace(/&/g, "&&")
    Accessible.name: root.shown
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 26
    rightPadding: 26
    topPadding: 5
    bottomPadding: 5
    font.pixelSize: 13

    contentItem: Text {
        text: root.shown
        textFormat: Text.PlainText
        font: root.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: root.highlighted ? KivTheme.onAccent : KivTheme.ink
        opacity: root.enabled ? 1 : 0.5
    }
    indicator: KivSymbol {
        x: 7
        y: (root.height - height) / 2
        width: 14
        height: 14
        visible: root.checked
        name: "checkmark"
        pointSize: 12
        color: root.highlighted ? KivTheme.onAccent : KivTheme.ink
    }
    arrow: KivSymbol {
        x: root.width - width - 7
        y: (root.height - height) / 2
        width: 14
        height: 14
        visible: root.subMenu !== null
        name: "chevron.right"
        pointSize: 11
        color: root.highlighted ? KivTheme.onAccent : KivTheme.mutedInk
    }
    background: Rectangle {
        implicitHeight: 26
        x: 4
        width: root.width - 8
        radius: 5
        color: root.highlighted ? KivTheme.accent : "transparent"
    }
}
