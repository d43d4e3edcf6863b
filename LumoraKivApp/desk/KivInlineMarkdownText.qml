pragma ComponentBehavior: Bound
import QtQuick
import LumoraKiv

// Model-written text already rendered by our inline Markdown renderer (every run escaped, no
// image), selectable. The host decides what a link does.
TextEdit {
    id: root

    // The renderer's escaped rich text.
    property string html

    signal linkOpened(string link)

    Accessible.name: root.getText(0, root.length)
    horizontalAlignment: TextEdit.AlignLeft
    // Links take the theme's accent, readable in both appearances.
    text: "<style>a { color: " + KivTheme.accent + "; }</style>" + root.html
    textFormat: TextEdit.RichText
    color: KivTheme.ink
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    selectionColor: KivTheme.accent
    selectedTextColor: KivTheme.onAccent
    onLinkActivated: link => root.linkOpened(link)

    HoverHandler {
        cursorShape: root.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
