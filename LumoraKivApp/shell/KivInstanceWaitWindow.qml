pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import LumoraKiv

// The window of a launch whose running copy does not answer: what is going on, and Quit.
Window {
    id: root

    required property KivInstanceWait wait

    objectName: "instanceWaitWindow"
    title: "Ostrel"
    width: 440
    height: _column.implicitHeight + 48
    minimumWidth: 320
    visible: true
    color: KivTheme.paper
    onClosing: root.wait.quit()

    Column {
        id: _column
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 14

        Text {
            objectName: "instanceWaitMessage"
            width: parent.width
            text: root.wait.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: KivTheme.ink
        }
        KivButton {
            objectName: "instanceWaitQuit"
            anchors.right: parent.right
            text: "Quit"
            onClicked: root.wait.quit()
        }
    }
}
