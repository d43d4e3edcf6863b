pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import LumoraKiv

// The Settings window: the integrations pane, scrolling when the window is shorter than it.
Window {
    id: root

    required property KivAppState appState
    required property KivIntegrationsModel integrations

    objectName: "settingsWindow"
    title: "Settings"
    width: 500
    height: 640
    minimumWidth: 500
    minimumHeight: 320
    color: KivTheme.paper

    ScrollView {
        anchors.fill: parent
        contentWidth: 500
        Accessible.name: "Settings"

        KivSettingsView {
            integrations: root.integrations
        }
    }
}
