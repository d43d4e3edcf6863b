pragma ComponentBehavior: Bound
import QtQuick
import LumoraKiv

// Twelve monthly bars of one conversation, oldest first; heights and fills come from C++.
Item {
    id: root

    required property KivAppState appState
    required property string handleID
    property color accent: KivTheme.accent

    objectName: "activityBars"
    implicitWidth: _bars.implicitWidth
    implicitHeight: 44
    Accessible.role: Accessible.Chart
    Accessible.name: "Message activity over the last twelve months"

    KivActivityBarsModel {
        id: _model
        appState: root.appState
        handleID: root.handleID
    }
    Row {
        id: _bars

        height: 44
        spacing: 5

        Repeater {
            model: _model.bars

            delegate: Rectangle {
                id: _bar

                required property var modelData
                required property int index

                objectName: "activityBar_" + _bar.index
                y: 44 - _bar.height
                width: 7
                height: _bar.modelData.height
                radius: 3.5
                color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, _bar.modelData.fill)
            }
        }
    }
}
