pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import LumoraKiv

Window {
    id: root

    required property KivLaunchOptions launchOptions
    required property KivAppState appState

    objectName: "mainWindow"
    title: "Ostrel"
    width: 1180
    height: 760
    minimumWidth: 980
    minimumHeight: 680
    visible: true
    color: "#f6f5f2"

    KivRootView {
        anchors.fill: parent
        launchOptions: root.launchOptions
        appState: root.appState
    }
}
