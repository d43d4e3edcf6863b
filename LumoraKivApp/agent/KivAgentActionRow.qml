pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import LumoraKiv

// A move the agent prepared: what it is, for whom, and the button that opens it for review or,
// for a change the agent could only prepare, applies it. An applied change shows its line instead.
Rectangle {
    id: root

    // KivAgentConversationModel::actionMap: {id, symbol, heading, title, button, wholeTitle, done,
    // pending, problem}
    required property var action
    // Rows made before a change could be confirmed carry neither.
    readonly property string done: action.done || ""
    readonly property string problem: action.problem || ""
    readonly property bool pending: action.pending === true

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
                horizontalAlignment: Text.AlignLeft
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
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                text: root.action.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                // What a confirmation changes is never cut.
                maximumLineCount: root.action.wholeTitle === true ? 1000 : 2
                elide: Text.ElideRight
                font.pixelSize: 10
                color: KivTheme.mutedInk
            }
            Text {
                objectName: "agentActionProblem"
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                visible: text.length > 0
                text: root.problem
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 10
                color: KivTheme.warm
            }
        }
        KivButton {
            objectName: "agentActionButton_" + root.action.id
            Layout.leftMargin: 8
            visible: root.done.length === 0 && !root.pending
            Accessible.name: root.action.button + ": " + root.action.heading
            text: root.action.button
            font.pixelSize: 11
            padding: 4
            leftPadding: 10
            rightPadding: 10
            onClicked: root.reviewRequested(root.action.id)
        }
        RowLayout {
            objectName: "agentActionDone_" + root.action.id
            Layout.leftMargin: 8
            Layout.maximumWidth: 180
            visible: root.done.length > 0
            spacing: 4

            KivSymbol {
                name: "checkmark"
                pointSize: 10
                color: KivTheme.accent
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                text: root.done
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: KivTheme.accent
            }
        }
    }
}
