import QtQuick
import LumoraKiv

// The keyboard focus, drawn: declared once in each window, it rings the control that holds the
// focus while the keyboard moves it, over the page and its popups. The ring stands 2 px off the
// control, so it reads against what lies around it whatever the control's own fill; the accent
// clears 3:1 against every surface of both themes.
Item {
    id: root

    property alias window: _focus.window

    parent: _focus.layer
    // Above the popups' layer (Qt's overlay sits at 1000001).
    z: 2000000
    x: _focus.clip.x
    y: _focus.clip.y
    width: _focus.clip.width
    height: _focus.clip.height
    clip: true
    visible: _focus.target !== null
    Accessible.ignored: true

    KivKeyboardFocus {
        id: _focus
    }
    Rectangle {
        objectName: "focusRing"
        x: _focus.area.x - root.x - 4
        y: _focus.area.y - root.y - 4
        width: _focus.area.width + 8
        height: _focus.area.height + 8
        radius: _focus.radius > 0 ? _focus.radius + 4 : 0
        color: "transparent"
        border.width: 2
        border.color: KivTheme.accent
    }
}
