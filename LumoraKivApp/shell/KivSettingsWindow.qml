pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import LumoraKiv

// The Settings window; its panes come with the settings and integrations work.
Window {
    id: root

    required property KivAppState appState

    objectName: "settingsWindow"
    title: "Settings"
    width: 560
    height: 420
    minimumWidth: 480
    minimumHeight: 320
    color: KivTheme.paper

    KivPageHeader {
        x: 28
        y: 24
        width: parent.width - 56
        title: "Settings"
        subtitle: root.appState.isDemoMode ? "Sample workspace" : ""
    }
}
