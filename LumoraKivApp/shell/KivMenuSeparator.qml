import QtQuick
import QtQuick.Controls
import LumoraKiv

// The hairline between groups of a KivMenu's entries.
MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    leftPadding: 10
    rightPadding: 10

    contentItem: Rectangle {
        implicitHeight: 1
        color: KivTheme.line
    }
}
