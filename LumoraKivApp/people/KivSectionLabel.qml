pragma ComponentBehavior: Bound
import QtQuick
import LumoraKiv

// The heading of a page section, as written.
Text {
    id: root

    horizontalAlignment: Text.AlignLeft
    textFormat: Text.PlainText
    font.pixelSize: 12
    font.weight: Font.DemiBold
    color: KivTheme.ink
}
