pragma ComponentBehavior: Bound
import QtQuick
import LumoraKiv

// Shown while access is checked and while the history is read: the surfacing mark, the title
// and the changing detail line.
Rectangle {
    id: root

    required property KivAppState appState
    property string title: "Warming up your desk."
    property string detail: "Checking access to your local Messages archive\u2026"

    objectName: "progressView"
    color: KivTheme.paper

    KivShellModel {
        id: _shell
        appState: root.appState
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)

        KivSurfacingMark {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 76
            width: 76
            height: 76
        }
        Item {
            width: 1
            height: 18
        }
        Text {
            objectName: "progressTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 19
            font.bold: true
            color: KivTheme.ink
        }
        Item {
            width: 1
            height: 12
        }
        Column {
            width: parent.width
            spacing: 7

            Text {
                id: _detail
                objectName: "progressDetail"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: KivTheme.mutedInk

                Behavior on text {
                    SequentialAnimation {
                        NumberAnimation {
                            target: _detail
                            property: "opacity"
                            to: 0
                            duration: 100
                            easing.type: Easing.InOutQuad
                        }
                        PropertyAction {}
                        NumberAnimation {
                            target: _detail
                            property: "opacity"
                            to: 1
                            duration: 100
                            easing.type: Easing.InOutQuad
                        }
                    }
                }
            }
            Text {
                objectName: "progressNote"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: _shell.progressNote
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: KivTheme.mutedInk
            }
        }
    }
}
