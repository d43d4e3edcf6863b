pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import LumoraKiv

// A one-line text field in the design kit's colours: the style's own field stays white in the
// dark theme, where the kit's ink would be unreadable on it.
TextField {
    id: root

    // Text and prompt keep to the leading edge, the right in a right-to-left window.
    horizontalAlignment: TextInput.AlignLeft
    color: KivTheme.ink
    placeholderTextColor: KivTheme.mutedInk
    selectionColor: KivTheme.accent
    selectedTextColor: KivTheme.onAccent
    leftPadding: 8
    rightPadding: 8
    // The prompt names the field unless the page names it otherwise.
    Accessible.name: root.placeholderText

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 28
        radius: 7
        color: KivTheme.elevated
        border.width: root.activeFocus ? 2 : 1
        border.color: root.activeFocus ? KivTheme.accent : KivTheme.line
        opacity: root.enabled ? 1 : 0.6
    }
}
