pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import LumoraKiv

// The main window: the root view under an in-window menu bar. main re-creates it when it is
// reopened; closing it leaves Ostrel running when a tray holds the menu.
ApplicationWindow {
    id: root

    required property KivLaunchOptions launchOptions
    required property KivAppState appState
    // Set by main; without them the menu offers neither updates nor the status entries.
    property KivUpdater updater: null
    property KivMenuBarMenu statusMenu: null
    // The quit that asks about changes a folder refused; set by main.
    property KivQuitFlow quitFlow: null

    signal settingsRequested

    objectName: "mainWindow"
    title: "Ostrel"
    width: 1180
    height: 760
    minimumWidth: 980
    minimumHeight: 680
    visible: true
    color: KivTheme.paper
    // Right to left for a right-to-left locale (KivUserLocale), popups included.
    LayoutMirroring.enabled: Qt.application.layoutDirection === Qt.RightToLeft
    LayoutMirroring.childrenInherit: true

    // Without a tray this window's close ends Ostrel, so it goes through the same quit.
    onClosing: close => {
        if (root.statusMenu !== null && root.quitFlow !== null)
            close.accepted = root.quitFlow.mayClose();
    }

    menuBar: MenuBar {
        id: _menuBar

        objectName: "menuBar"
        background: Rectangle {
            implicitHeight: 24
            color: KivTheme.surface
        }
        // The template's entry: every part of it is drawn here, in the kit's colours. Its first
        // letter, which opens it with Alt, is underlined while the keyboard works the bar.
        delegate: T.MenuBarItem {
            id: _menuBarItem

            implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                    implicitContentWidth + leftPadding + rightPadding)
            implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                     implicitContentHeight + topPadding + bottomPadding)
            padding: 4
            leftPadding: 10
            rightPadding: 10
            Accessible.name: _menuBarItem.text
            contentItem: Text {
                id: _title

                text: _menuBarItem.text
                textFormat: Text.PlainText
                font: _menuBarItem.font
                color: _menuBarItem.highlighted ? KivTheme.onAccent : KivTheme.ink

                TextMetrics {
                    id: _mnemonic

                    font: _title.font
                    text: _title.text.charAt(0)
                }
                Rectangle {
                    objectName: "menuBarMnemonic"
                    visible: _menuKeys.mnemonicsShown
                    y: _title.baselineOffset + 2
                    width: _mnemonic.advanceWidth
                    height: 1
                    color: _title.color
                }
            }
            background: Rectangle {
                color: _menuBarItem.highlighted ? KivTheme.accent : "transparent"
                radius: 4
            }
        }

        KivMenu {
            id: _applicationMenu
            objectName: "applicationMenu"
            title: "Ostrel"

            KivMenuItem {
                id: _checkForUpdates

                // Offered only when the bundle names an update feed.
                readonly property bool offered: root.updater !== null && root.updater.available

                objectName: "checkForUpdatesItem"
                label: "Check for Updates\u2026"
                visible: _checkForUpdates.offered
                // Arrows pass over an entry that is not offered.
                enabled: _checkForUpdates.offered
                height: visible ? implicitHeight : 0
                onTriggered: root.updater.checkForUpdates()
            }
            KivMenuItem {
                label: "Settings\u2026"
                onTriggered: root.settingsRequested()
            }
            Instantiator {
                model: root.statusMenu ? root.statusMenu.entries : []
                delegate: KivMenuItem {
                    required property var modelData
                    required property int index

                    label: modelData.text
                    enabled: modelData.kind !== "line" && modelData.kind !== "separator"
                    visible: modelData.kind !== "separator"
                    height: visible ? implicitHeight : 0
                    checkable: modelData.kind === "check"
                    checked: modelData.checked
                    // Closed first: the entries are made afresh when the action changes them
                    // (the pause mark), which would take this one away under the open menu.
                    onTriggered: {
                        _applicationMenu.dismiss();
                        root.statusMenu.trigger(index);
                    }
                }
                onObjectAdded: (index, object) => _applicationMenu.insertItem(index + 2, object)
                onObjectRemoved: (index, object) => _applicationMenu.removeItem(object)
            }
        }
        KivMenu {
            objectName: "viewMenu"
            title: "View"

            // Its key, Ctrl+R, is the window's own below.
            Action {
                id: _refreshAction

                objectName: "refreshAction"
                text: "Refresh from Messages"
                onTriggered: root.appState.refresh()
            }
        }
    }

    // Spelled out: not every platform's key scheme names a Quit key.
    KivWindowShortcut {
        window: root
        sequences: ["Ctrl+Q"]
        available: root.quitFlow !== null
        onActivated: root.quitFlow.requestQuit()
    }
    KivWindowShortcut {
        window: root
        sequences: [StandardKey.Close]
        onActivated: root.close()
    }
    KivWindowShortcut {
        window: root
        sequences: ["Ctrl+R"]
        onActivated: _refreshAction.trigger()
    }
    KivFocusRing {
        window: root
    }
    // After the ring, so its keys are seen first while the bar is worked.
    KivMenuBarKeys {
        id: _menuKeys

        window: root
        menuBar: _menuBar
    }
    KivRootView {
        anchors.fill: parent
        launchOptions: root.launchOptions
        appState: root.appState
        onSettingsRequested: root.settingsRequested()
    }
    KivDialog {
        id: _quitAlert

        objectName: "quitAlert"
        title: "Some changes aren\u2019t saved"
        visible: root.quitFlow !== null && root.quitFlow.asking
        onClosed: {
            if (root.quitFlow !== null)
                root.quitFlow.stayOpen();
        }
        buttons: [
            KivButton {
                objectName: "quitAnywayButton"
                text: "Quit Anyway"
                onClicked: root.quitFlow.quitAnyway()
            },
            KivButton {
                objectName: "quitSaveAgainButton"
                text: "Save Again"
                prominent: true
                onClicked: root.quitFlow.saveAgain()
            }
        ]

        Text {
            objectName: "quitAlertText"
            horizontalAlignment: Text.AlignLeft
            // The alert read out by its title, then this text.
            Accessible.role: Accessible.AlertMessage
            Accessible.name: _quitAlert.title
            Accessible.description: text
            width: _quitAlert.availableWidth
            text: root.quitFlow !== null ? root.quitFlow.lossText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: KivTheme.ink
        }
    }
    KivDialog {
        id: _recoveryAlert

        objectName: "recoveryAlert"
        title: "Restore unsaved changes?"
        visible: root.appState.recoveryOffer.length > 0
        buttons: [
            KivButton {
                objectName: "recoveryDiscardButton"
                text: "Discard"
                onClicked: root.appState.discardRecovered()
            },
            KivButton {
                objectName: "recoveryRestoreButton"
                text: "Restore"
                prominent: true
                onClicked: root.appState.restoreRecovered()
            }
        ]

        Text {
            objectName: "recoveryAlertText"
            horizontalAlignment: Text.AlignLeft
            // The alert read out by its title, then this text.
            Accessible.role: Accessible.AlertMessage
            Accessible.name: _recoveryAlert.title
            Accessible.description: text
            width: _recoveryAlert.availableWidth
            text: root.appState.recoveryOffer
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: KivTheme.ink
        }
    }
}
