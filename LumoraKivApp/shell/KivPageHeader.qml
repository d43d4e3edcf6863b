pragma ComponentBehavior: Bound
import QtQuick
import LumoraKiv

// A page's title block: eyebrow (only when not empty), title and subtitle, shown as given.
Column {
    id: root

    property string eyebrow
    required property string title
    property string subtitle

    spacing: 6

    Text {
        objectName: "headerEyebrow"
        visible: root.eyebrow.length > 0
        text: root.eyebrow
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: KivTheme.mutedInk
    }
    Text {
        objectName: "headerTitle"
        text: root.title
        textFormat: Text.PlainText
        font.pixelSize: 31
        font.weight: Font.DemiBold
        font.letterSpacing: -0.45
        color: KivTheme.ink
    }
    Text {
        objectName: "headerSubtitle"
        text: root.subtitle
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: KivTheme.mutedInk
    }
}
