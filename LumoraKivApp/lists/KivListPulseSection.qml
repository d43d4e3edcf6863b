pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// A list's keep-in-touch band: the summary line, the rhythm picker and the members who went
// quiet longest, each with a button that opens the conversation.
Rectangle {
    id: root

    required property KivAppState appState
    required property string listKey
    required property var memberHandleIDs
    property color accent: KivTheme.accent

    objectName: "listPulse"
    implicitHeight: _column.implicitHeight + 24
    color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.05)

    KivListPulseModel {
        id: _model
        objectName: "listPulseModel"
        appState: root.appState
        listKey: root.listKey
        memberHandleIDs: root.memberHandleIDs
    }

    ColumnLayout {
        id: _column
        anchors.fill: parent
        anchors.leftMargin: 22
        anchors.rightMargin: 22
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 14

            Text {
                objectName: "pulseStatLine"
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                text: _model.statLine
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 11
                color: KivTheme.mutedInk
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                text: "Keep in touch"
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: KivTheme.ink
            }
            KivComboBox {
                id: _rhythm
                objectName: "pulseRhythm"
                readonly property var days: [0, 30, 90]

                model: ["No rhythm", "Monthly", "Quarterly"]
                currentIndex: Math.max(0, _rhythm.days.indexOf(_model.cadence))
                font.pixelSize: 11
                implicitHeight: 26
                hoverEnabled: true
                Accessible.name: "Keep in touch"
                KivToolTip {
                    text: "The agent surfaces a to-do when someone here goes quiet longer than this. Dismissing one silences it for the period."
                    visible: _rhythm.hovered
                    delay: 600
                }
                onActivated: index => _model.setCadence(_rhythm.days[index])
            }
        }
        ColumnLayout {
            objectName: "goneQuiet"
            Layout.fillWidth: true
            visible: _model.quietMembers.length > 0
            spacing: 6

            Text {
                horizontalAlignment: Text.AlignLeft
                text: "GONE QUIET"
                textFormat: Text.PlainText
                font.pixelSize: 9
                font.bold: true
                font.letterSpacing: 0.7
                color: KivTheme.mutedInk
            }
            Repeater {
                model: _model.quietMembers

                RowLayout {
                    id: _row

                    required property var modelData
                    required property int index

                    objectName: "quietRow_" + index
                    Layout.fillWidth: true
                    spacing: 8

                    Text {
                        horizontalAlignment: Text.AlignLeft
                        text: _row.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        Layout.maximumWidth: 260
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: KivTheme.ink
                    }
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        text: _row.modelData.days
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.bold: true
                        color: KivTheme.readable(KivTheme.warm, KivTheme.dark)
                    }
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        visible: _row.modelData.outstanding.length > 0
                        text: _row.modelData.outstanding
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                        color: KivTheme.readable(root.accent, KivTheme.dark)
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    KivListIconButton {
                        objectName: "quietOpen_" + _row.index
                        symbol: "arrow.up.right.square"
                        symbolSize: 12
                        help: "Open the conversation"
                        Accessible.name: _row.modelData.accessibleName
                        onClicked: _model.openConversation(_row.modelData.handleID)
                    }
                }
            }
        }
    }
}
