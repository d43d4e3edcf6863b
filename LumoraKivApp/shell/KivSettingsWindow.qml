pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import LumoraKiv

// The Settings window: the integrations pane, scrolling when the window is shorter than it.
// Escape (when no popup of the pane takes it) and Ctrl+W close it; Ctrl+Q quits as from the main
// window.
Window {
    id: root

    required property KivAppState appState
    required property KivIntegrationsModel integrations
    // The quit that asks about changes a folder refused; set by main.
    property KivQuitFlow quitFlow: null

    objectName: "settingsWindow"
    title: "Settings"
    width: 500
    height: 640
    minimumWidth: 500
    minimumHeight: 320
    color: KivTheme.paper
    // Right to left for a right-to-left locale (KivUserLocale), popups included.
    LayoutMirroring.enabled: Qt.application.layoutDirection === Qt.RightToLeft
    LayoutMirroring.childrenInherit: true

    KivFocusRing {
        window: root
    }
    KivWindowShortcut {
        window: root
        sequences: [StandardKey.Close]
        onActivated: root.close()
    }
    KivWindowShortcut {
        window: root
        sequences: ["Ctrl+Q"]
        available: root.quitFlow !== null
        onActivated: root.quitFlow.requestQuit()
    }
    // The root holds the focus until a control takes it, so Escape reaches it from anywhere a
    // control lets it through.
    FocusScope {
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: root.close()

        ScrollView {
            objectName: "settingsScroll"
            anchors.fill: parent
            contentWidth: 500
            Accessible.name: "Settings"

            KivSettingsView {
                integrations: root.integrations
            }
        }
    }
}
