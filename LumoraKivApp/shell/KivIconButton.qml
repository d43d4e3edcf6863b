pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import LumoraKiv

// A borderless button of the kit showing a symbol, or its `text` when it has none; filled with
// the surface under the pointer and while held, so its ink reads there in both themes. `help`
// is its tip and, unless the page says otherwise, its accessible name.
AbstractButton {
    id: root

    property string symbol
    property string help
    property real symbolSize: 14
    property color tint: KivTheme.ink

    implicitWidth: Math.max(28, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(28, implicitContentHeight + topPadding + bottomPadding)
    padding: 4
    hoverEnabled: true
    Accessible.name: root.help.length > 0 ? root.help : root.text
    KivToolTip {
        text: root.help
        visible: root.hovered && root.help.length > 0
    }

    contentItem: Item {
        implicitWidth: root.symbol.length > 0 ? _symbol.implicitWidth : _text.implicitWidth
        implicitHeight: root.symbol.length > 0 ? _symbol.implicitHeight : _text.implicitHeight
        opacity: root.enabled ? 1 : 0.4

        KivSymbol {
            id: _symbol

            anchors.centerIn: parent
            visible: root.symbol.length > 0
            name: root.symbol
            pointSize: root.symbolSize
            color: root.tint
        }
        Text {
            id: _text

            horizontalAlignment: Text.AlignLeft
            anchors.centerIn: parent
            visible: root.symbol.length === 0
            text: root.text
            textFormat: Text.PlainText
            font: root.font
            color: root.tint
        }
    }
    background: Rectangle {
        radius: 7
        color: root.down ? KivTheme.line : root.hovered ? KivTheme.surface : "transparent"
    }
}
