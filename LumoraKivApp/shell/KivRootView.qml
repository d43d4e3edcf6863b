pragma ComponentBehavior: Bound
import QtQuick
import LumoraKiv

Item {
    id: root

    required property KivLaunchOptions launchOptions
    required property KivAppState appState

    objectName: "rootView"

    Column {
        anchors.centerIn: parent
        spacing: 8

        Text {
            objectName: "brandTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Ostrel"
            textFormat: Text.PlainText
            font.pixelSize: 32
            font.weight: Font.DemiBold
            color: "#1d1d1f"
        }
        Text {
            objectName: "modeLine"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.launchOptions.demo ? "Sample workspace" : "Your messages stay on this computer."
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: "#6e6e73"
        }
    }
}
