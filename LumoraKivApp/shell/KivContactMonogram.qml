pragma ComponentBehavior: Bound
import QtQuick
import LumoraKiv

// A person's initials in a circle tinted with the caller's colour.
Item {
    id: root

    required property string name
    property real size: 32
    property color color: KivTheme.accent

    implicitWidth: root.size
    implicitHeight: root.size
    Accessible.role: Accessible.StaticText
    Accessible.name: root.name

    KivMonogram {
        id: _monogram
        name: root.name
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: root.color
        opacity: 0.1
    }
    Text {
        objectName: "monogramLetters"
        horizontalAlignment: Text.AlignLeft
        anchors.centerIn: parent
        text: _monogram.initials
        textFormat: Text.PlainText
        font.pixelSize: root.size * 0.34
        font.bold: true
        color: KivTheme.readable(root.color, KivTheme.dark)
    }
}
