pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import LumoraKiv

// The film's strip above the live window: the brand, the scene's tagline and three step dots.
Rectangle {
    id: root

    property string tagline
    property int step: 0

    objectName: "filmCaptionBar"
    implicitHeight: 62
    color: KivTheme.paper

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: KivTheme.line
        opacity: 0.7
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 22
        anchors.rightMargin: 22
        spacing: 12

        KivMark {
            size: 27
            Layout.preferredWidth: 27
            Layout.preferredHeight: 27
            waterline: 0.44
            displacement: 0.08
            Accessible.ignored: true
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            text: "Ostrel"
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.bold: true
            color: KivTheme.ink
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            text: "PRIVATE RELATIONSHIP AGENT"
            textFormat: Text.PlainText
            font.pixelSize: 9
            font.bold: true
            font.letterSpacing: 0.8
            color: KivTheme.mutedInk
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            // A new tagline slides in from the trailing edge as the old one fades.
            Text {
                id: _tagline

                objectName: "filmTagline"
                horizontalAlignment: Text.AlignLeft
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                text: root.tagline
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.bold: true
                color: KivTheme.ink
                onTextChanged: _enter.restart()

                ParallelAnimation {
                    id: _enter

                    NumberAnimation {
                        target: _tagline
                        property: "opacity"
                        from: 0
                        to: 1
                        duration: 350
                        easing.type: Easing.InOutQuad
                    }
                    NumberAnimation {
                        target: _tagline
                        property: "anchors.rightMargin"
                        from: -40
                        to: 0
                        duration: 350
                        easing.type: Easing.InOutQuad
                    }
                }
            }
        }
        Row {
            spacing: 5

            Repeater {
                model: 3

                Rectangle {
                    required property int index

                    objectName: "filmStepDot" + index
                    width: index === root.step ? 18 : 6
                    height: 6
                    radius: 3
                    color: KivTheme.accent
                    opacity: index === root.step ? 1 : 0.16

                    Behavior on width {
                        NumberAnimation {
                            duration: 300
                            easing.type: Easing.InOutQuad
                        }
                    }
                    Behavior on opacity {
                        NumberAnimation {
                            duration: 300
                            easing.type: Easing.InOutQuad
                        }
                    }
                }
            }
        }
    }
}
