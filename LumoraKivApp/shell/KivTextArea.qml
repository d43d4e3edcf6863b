pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import LumoraKiv

// A text area in the kit's colours (the style's selection is a fixed blue under white). Tab and
// Shift+Tab move on to the next and the previous control instead of typing a tab: each of the
// pages' areas is a single-purpose editor (a reply, a note, a document).
TextArea {
    id: root

    // Text and prompt keep to the leading edge, the right in a right-to-left window.
    horizontalAlignment: TextEdit.AlignLeft
    color: KivTheme.ink
    placeholderTextColor: KivTheme.mutedInk
    selectionColor: KivTheme.accent
    selectedTextColor: KivTheme.onAccent
    // The prompt names the area unless the page names it otherwise.
    Accessible.name: root.placeholderText
    Keys.onTabPressed: event => {
        root.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason);
        event.accepted = true;
    }
    Keys.onBacktabPressed: event => {
        root.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason);
        event.accepted = true;
    }
}
