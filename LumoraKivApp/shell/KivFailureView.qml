pragma ComponentBehavior: Bound
import QtQuick
import LumoraKiv

// The failed phase: what went wrong, as the model says it (and, for a save, what failed), and a
// retry.
Rectangle {
    id: root

    required property KivAppState appState

    objectName: "failureView"
    color: KivTheme.paper

    KivShellModel {
        id: _shell
        appState: root.appState
    }
    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 14

        KivSymbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "exclamationmark.triangle.fill"
            pointSize: 28
            color: KivTheme.warm
        }
        Text {
            objectName: "failureHeadline"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: _shell.failureHeadline
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 22
            font.bold: true
            color: KivTheme.ink
        }
        Text {
            objectName: "failureMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: _shell.failureMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: KivTheme.mutedInk
        }
        Text {
            objectName: "failureDetail"
            width: parent.width
            visible: text !== ""
            horizontalAlignment: Text.AlignHCenter
            text: _shell.failureDetail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: KivTheme.mutedInk
        }
        KivButton {
            objectName: "tryAgainButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Try again"
            prominent: true
            onClicked: _shell.recheckAccess()
        }
    }
}
