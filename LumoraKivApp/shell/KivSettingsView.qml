pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import LumoraKiv

// The Settings content: one "Integrations" tab, 500 wide, as tall as its pane.
Column {
    id: root

    required property KivIntegrationsModel integrations

    width: 500

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        topPadding: 10
        bottomPadding: 4

        AbstractButton {
            objectName: "integrationsTab"
            checkable: true
            checked: true
            implicitWidth: _tabRow.implicitWidth + 20
            implicitHeight: 44
            Accessible.name: "Integrations"

            background: Rectangle {
                radius: 7
                color: KivTheme.surface
            }
            contentItem: Column {
                id: _tabRow

                spacing: 2

                KivSymbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "link"
                    pointSize: 15
                    color: KivTheme.accent
                }
                Text {
                    horizontalAlignment: Text.AlignLeft
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Integrations"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: KivTheme.ink
                }
            }
        }
    }
    KivIntegrationsPane {
        objectName: "integrationsPane"
        width: root.width
        integrations: root.integrations
    }
}
