import QtQuick
import QtQuick.Controls
import LumoraKiv

// Every popup of the pages is this one or is made from it (the kit's menu, dialog, sheet, tip
// and list box), so none falls back to the style's light box in the dark theme. It takes the
// keyboard focus while open: Escape reaches it, and keys typed meanwhile stay out of the page.
// Escape or a click outside closes it unless a popup says otherwise; closed, it gives the focus
// back to the control that opened it.
Popup {
    id: root

    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 12

    KivFocusReturn {
        popup: root
    }

    background: Rectangle {
        radius: 12
        color: KivTheme.elevated
        border.width: 1
        border.color: KivTheme.line
    }
}
