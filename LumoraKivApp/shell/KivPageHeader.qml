pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import LumoraKiv

// A page's title block: eyebrow (only when not empty), title and subtitle, shown as given. In a
// narrow window the subtitle wraps and the title elides rather than run under the page's buttons.
ColumnLayout {
    id: root

    property string eyebrow
    required property string title
    property string subtitle

    spacing: 6

    Text {
        objectName: "headerEyebrow"
        horizontalAlignment: Text.AlignLeft
        Layout.fillWidth: true
        visible: root.eyebrow.length > 0
        text: root.eyebrow
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: KivTheme.mutedInk
    }
    Text {
        objectName: "headerTitle"
        horizontalAlignment: Text.AlignLeft
        Layout.fillWidth: true
        text: root.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 31
        font.weight: Font.DemiBold
        font.letterSpacing: -0.45
        color: KivTheme.ink
    }
    Text {
        objectName: "headerSubtitle"
        horizontalAlignment: Text.AlignLeft
        Layout.fillWidth: true
        text: root.subtitle
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: KivTheme.mutedInk
    }
}
