pragma ComponentBehavior: Bound
import QtQuick
import LumoraKiv

// Today's weekday and day as a small tile; fixed colours in both appearances.
Item {
    id: root

    property real size: 28

    implicitWidth: root.size
    implicitHeight: root.size
    Accessible.ignored: true

    KivCalendarTile {
        id: _today
    }
    Rectangle {
        // the shadow under the tile
        anchors.fill: _tile
        anchors.topMargin: 0.5
        anchors.bottomMargin: -0.5
        radius: _tile.radius
        color: Qt.rgba(0, 0, 0, 0.1)
    }
    Rectangle {
        id: _tile
        anchors.fill: parent
        radius: root.size * 0.22
        color: "white"
        clip: true

        Rectangle {
            id: _band
            width: parent.width
            height: root.size * 0.3
            color: Qt.rgba(0.94, 0.23, 0.19, 1)

            Text {
                objectName: "tileWeekday"
                horizontalAlignment: Text.AlignLeft
                anchors.centerIn: parent
                text: _today.weekday
                textFormat: Text.PlainText
                font.pixelSize: root.size * 0.2
                font.weight: Font.DemiBold
                color: "white"
            }
        }
        Text {
            objectName: "tileDay"
            anchors.top: _band.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: _today.day
            textFormat: Text.PlainText
            font.pixelSize: root.size * 0.46
            font.weight: Font.Light
            color: Qt.rgba(0, 0, 0, 0.85)
        }
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 0.25
        radius: _tile.radius
        color: "transparent"
        border.width: 0.5
        border.color: Qt.rgba(0, 0, 0, 0.08)
    }
}
