pragma ComponentBehavior: Bound
import QtQuick
import LumoraKiv

// The brand mark in motion, redrawn on every frame while it is on screen.
KivMark {
    id: root

    motion: KivMark.Breathing
    Accessible.ignored: true

    FrameAnimation {
        running: root.visible
        onTriggered: root.advance()
    }
}
