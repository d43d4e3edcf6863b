// Not bound: Qt 6.4's Loader refuses to create a bound component.
import QtQuick
import QtQuick.Layouts
import LumoraKiv

// The recordable film: the caption strip over the live main window, and the closing card on
// top in the last scene. The state's film driver moves the scene and the tab.
Rectangle {
    id: root

    required property KivAppState appState

    signal settingsRequested

    objectName: "filmView"
    color: KivTheme.paper

    KivDemoFilmModel {
        id: _film
        appState: root.appState
    }
    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        KivFilmCaptionBar {
            Layout.fillWidth: true
            Layout.preferredHeight: 62
            tagline: _film.tagline
            step: _film.step
        }
        KivMainView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            appState: root.appState
            onSettingsRequested: root.settingsRequested()
        }
    }
    Loader {
        anchors.fill: parent
        active: _film.showsCallToAction
        sourceComponent: KivFilmCallToAction {
            id: _card

            opacity: 0
            scale: 1.015
            Component.onCompleted: _cardIn.start()

            ParallelAnimation {
                id: _cardIn

                NumberAnimation {
                    target: _card
                    property: "opacity"
                    to: 1
                    duration: 450
                    easing.type: Easing.InOutQuad
                }
                NumberAnimation {
                    target: _card
                    property: "scale"
                    to: 1
                    duration: 450
                    easing.type: Easing.InOutQuad
                }
            }
        }
    }
}
