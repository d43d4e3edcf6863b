// Not bound: Qt 6.4's Loader refuses to create a bound component ("outside its creation
// context"), and the screens below only read the root's own properties.
import QtQuick
import LumoraKiv

// The main window's content: one of the film, onboarding, progress, access, failure or ready
// screens, as the state says. Its creation starts the state; the window's return to the
// foreground asks for a refresh when one is due.
Rectangle {
    id: root

    required property KivLaunchOptions launchOptions
    required property KivAppState appState

    signal settingsRequested

    objectName: "rootView"
    color: KivTheme.paper
    Component.onCompleted: {
        _shell.start();
        root.appState.playDemoFilm();
    }
    // The film belongs to this view: it stops when the view goes away.
    Component.onDestruction: root.appState.cancelDemoFilm()

    KivShellModel {
        id: _shell
        appState: root.appState
    }
    // Fixes the window for recording; only in a film launch.
    KivFilmWindowConfigurator {
        filmMode: root.appState.isDemoFilmMode
    }
    QtObject {
        id: _private

        property bool draftScheduled: false
    }
    Connections {
        target: root.Window.window
        function onActiveChanged() {
            if (root.Window.window.active)
                _shell.activated();
        }
    }
    // The demo-draft sheet opens on the turn after the first frame is shown, never within it.
    Connections {
        target: root.Window.window
        enabled: root.appState.isDemoDraftMode && !_private.draftScheduled
        function onFrameSwapped() {
            _private.draftScheduled = true;
            _draftTimer.start();
        }
    }
    Timer {
        id: _draftTimer
        interval: 0
        onTriggered: _draftSheet.present(_shell.demoDraftHandle, "", _shell.demoDraftGoal)
    }
    // One screen at a time; a change of phase replaces it at once.
    Loader {
        anchors.fill: parent
        active: _shell.content === "progress"
        sourceComponent: KivProgressView {
            appState: root.appState
            detail: _shell.progressDetail
        }
    }
    Loader {
        anchors.fill: parent
        active: _shell.content === "access"
        sourceComponent: KivAccessView {
            appState: root.appState
        }
    }
    Loader {
        anchors.fill: parent
        active: _shell.content === "failure"
        sourceComponent: KivFailureView {
            appState: root.appState
        }
    }
    Loader {
        anchors.fill: parent
        active: _shell.content === "main"
        sourceComponent: KivMainView {
            appState: root.appState
            onSettingsRequested: root.settingsRequested()
        }
    }
    Loader {
        anchors.fill: parent
        active: _shell.content === "onboarding"
        sourceComponent: KivOnboardingView {
            appState: root.appState
        }
    }
    Loader {
        anchors.fill: parent
        active: _shell.content === "film"
        sourceComponent: KivDemoFilmView {
            appState: root.appState
            onSettingsRequested: root.settingsRequested()
        }
    }
    // Over whichever screen is shown, until the user has read it.
    Rectangle {
        objectName: "decisionsNotice"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 12
        width: Math.min(parent.width - 24, 560)
        height: _noticeRow.implicitHeight + 20
        visible: _shell.decisionsNotice !== ""
        radius: 8
        color: KivTheme.elevated
        border.width: 1
        border.color: KivTheme.warm

        Row {
            id: _noticeRow
            anchors.centerIn: parent
            width: parent.width - 24
            spacing: 12

            Text {
                objectName: "decisionsNoticeText"
                horizontalAlignment: Text.AlignLeft
                width: parent.width - _noticeButton.width - parent.spacing
                anchors.verticalCenter: parent.verticalCenter
                text: _shell.decisionsNotice
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: KivTheme.ink
            }
            KivButton {
                id: _noticeButton
                objectName: "decisionsNoticeButton"
                anchors.verticalCenter: parent.verticalCenter
                text: "OK"
                onClicked: _shell.dismissDecisionsNotice()
            }
        }
    }
    KivDraftComposerSheet {
        id: _draftSheet
        objectName: "demoDraftSheet"
        appState: root.appState
    }
}
