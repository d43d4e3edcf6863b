pragma ComponentBehavior: Bound
import QtQuick
import LumoraKiv

// A person's monogram ringed in paper; dragging it offers the person's handle as plain text,
// to this application's group cards and to any other application.
Item {
    id: root

    required property string name
    required property string handleID
    property color color: KivTheme.accent
    property real size: 28

    implicitWidth: root.size + 4
    implicitHeight: root.size + 4
    Accessible.role: Accessible.Graphic
    Accessible.name: root.name + ", drag onto a list"
    Drag.dragType: Drag.Automatic
    Drag.supportedActions: Qt.CopyAction | Qt.MoveAction
    Drag.mimeData: ({
            "text/plain": root.handleID
        })
    Drag.active: _drag.active

    DragHandler {
        id: _drag
        target: null
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: KivTheme.paper
    }
    KivContactMonogram {
        anchors.centerIn: parent
        name: root.name
        size: root.size
        color: root.color
    }
}
