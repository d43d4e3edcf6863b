pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import LumoraKiv

// The film's closing card over the whole window; it settles in once each time it is made.
Rectangle {
    id: root

    property bool appeared: false

    objectName: "filmCallToAction"
    color: KivTheme.paper
    Component.onCompleted: root.appeared = true

    // A vertical gradient turned on its side runs from the top-left corner to the bottom-right.
    Item {
        anchors.fill: parent
        clip: true

        Rectangle {
            readonly property real diagonal: Math.sqrt(root.width * root.width + root.height * root.height)

            anchors.centerIn: parent
            width: diagonal
            height: diagonal
            rotation: -45
            gradient: Gradient {
                GradientStop {
                    position: 0
                    color: Qt.rgba(KivTheme.accent.r, KivTheme.accent.g, KivTheme.accent.b, 0.15)
                }
                GradientStop {
                    position: 0.5
                    color: "transparent"
                }
                GradientStop {
                    position: 1
                    color: Qt.rgba(KivTheme.warm.r, KivTheme.warm.g, KivTheme.warm.b, 0.08)
                }
            }
        }
    }
    ColumnLayout {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: root.appeared ? 0 : 12
        opacity: root.appeared ? 1 : 0
        spacing: 0

        Behavior on anchors.verticalCenterOffset {
            NumberAnimation {
                duration: 550
                easing.type: Easing.OutQuad
            }
        }
        Behavior on opacity {
            NumberAnimation {
                duration: 550
                easing.type: Easing.OutQuad
            }
        }

        KivMark {
            Layout.alignment: Qt.AlignHCenter
            size: 74
            Layout.preferredWidth: 74
            Layout.preferredHeight: 74
            waterline: 0.44
            displacement: 0.08
            scale: root.appeared ? 1 : 0.82
            Accessible.ignored: true

            Behavior on scale {
                NumberAnimation {
                    duration: 550
                    easing.type: Easing.OutQuad
                }
            }
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 20
            text: "Ostrel"
            textFormat: Text.PlainText
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: KivTheme.accent
        }
        Text {
            objectName: "filmHeadline"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            text: "Your work runs through messages.\nOstrel keeps it moving."
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            lineHeightMode: Text.FixedHeight
            lineHeight: 46
            font.pixelSize: 40
            font.bold: true
            font.letterSpacing: -0.8
            color: KivTheme.ink
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 22
            text: "Private relationship intelligence for Mac."
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: KivTheme.mutedInk
        }
    }
}
