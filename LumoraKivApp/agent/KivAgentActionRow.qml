pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import LumoraKiv

// A move the agent prepared: what it is, for whom, and the button that opens it for review.
Rectangle {
    id: root

    // {id, symbol, heading, title, button}
    required property var action

    signal reviewRequested(string actionID)

    implicitHeight: _row.implicitHeight + 16
    radius: 9
    color: Qt.rgba(KivTheme.paper.r, KivTheme.paper.g, KivTheme.paper.b, 0.75)

    RowLayout {
        id: _row

        anchors.fill: parent
        anchors.margins: 8
        spacing: 10

        Rectangle {
            implicitWidth: 26
            implicitHeight: 26
            radius: 13
            color: Qt.rgba(KivTheme.accent.r, KivTheme.accent.g, KivTheme.accent.b, 0.1)

            KivSymbol {
                anchors.centerIn: parent
                name: root.action.symbol
                pointSize: 11
                color: KivTheme.accent
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1

            Text {
                objectName: "agentActionHeading"
                Layout.fillWidth: true
                text: root.action.heading
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: KivTheme.ink
            }
            Text {
                objectName: "agentActionTitle"
                Layout.fillWidth: true
                text: root.action.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 10
                color: KivTheme.mutedInk
            }
        }
        KivButton {
            objectName: "agentActionButton_" + root.action.id
            Layout.leftMargin: 8
            text: root.action.button
            font.pixelSize: 11
            padding: 4
            leftPadding: 10
            rightPadding: 10
            onClicked: root.reviewRequested(root.action.id)
        }
    }
}
