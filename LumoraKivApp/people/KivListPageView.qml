pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The page of one group or saved list in the detail column: header with Ask, rhythm and the
// delete menu, then either the empty note or the figures, "Needs you", "Gone quiet" and
// "Everyone". The host hands in the list's model; every figure, row and text comes from it.
Rectangle {
    id: root

    required property KivAppState appState
    required property KivListPageModel model

    objectName: "listPage"
    color: KivTheme.paper

    QtObject {
        id: _private

        readonly property color accent: KivTheme.groupAccent(root.model.accent)
    }
    KivBackBar {
        id: _backBar

        width: root.width
        appState: root.appState
        label: "Lists"
    }
    ScrollView {
        id: _scroll

        objectName: "listScroll"
        anchors.top: _backBar.bottom
        anchors.topMargin: 6
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            x: 30
            width: Math.min(860, _scroll.availableWidth - 60)
            spacing: 22

            KivListPageHeader {
                Layout.fillWidth: true
                Layout.topMargin: 8
                appState: root.appState
                model: root.model
                onDeleteRequested: _confirm.open()
            }
            // No members yet.
            Rectangle {
                objectName: "listEmpty"
                Layout.fillWidth: true
                visible: root.model.isEmpty
                implicitHeight: _empty.implicitHeight + 36
                radius: 12
                color: KivTheme.elevated

                ColumnLayout {
                    id: _empty

                    x: 18
                    y: 18
                    width: parent.width - 36
                    spacing: 12

                    Rectangle {
                        implicitWidth: 40
                        implicitHeight: 40
                        radius: 20
                        color: Qt.rgba(_private.accent.r, _private.accent.g, _private.accent.b, 0.1)

                        KivSymbol {
                            anchors.centerIn: parent
                            name: "person.2"
                            pointSize: 18
                            color: _private.accent
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4

                        Text {
                            horizontalAlignment: Text.AlignLeft
                            text: "No people here yet"
                            textFormat: Text.PlainText
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            color: KivTheme.ink
                        }
                        Text {
                            objectName: "listEmptyText"
                            horizontalAlignment: Text.AlignLeft
                            Layout.fillWidth: true
                            text: root.model.emptyText
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            lineHeight: 1.15
                            font.pixelSize: 12
                            color: KivTheme.mutedInk
                        }
                    }
                    RowLayout {
                        spacing: 8

                        KivButton {
                            objectName: "listBrowsePeople"
                            text: "Browse people"
                            prominent: true
                            font.pixelSize: 12
                            onClicked: root.model.browsePeople()
                        }
                        KivButton {
                            objectName: "listEmptyAsk"
                            text: "Ask Ostrel"
                            font.pixelSize: 12
                            onClicked: root.model.askOstrel()
                        }
                    }
                }
            }
            Flow {
                objectName: "listStats"
                Layout.fillWidth: true
                visible: !root.model.isEmpty
                spacing: 10

                Repeater {
                    model: root.model.stats

                    delegate: KivStatBlock {
                        required property var modelData
                        required property int index

                        objectName: "listStat_" + index
                        value: modelData.value
                        label: modelData.label
                        tint: KivTheme[modelData.tint] ?? KivTheme.ink
                    }
                }
            }
            KivListPageSections {
                Layout.fillWidth: true
                visible: !root.model.isEmpty
                model: root.model
                accent: _private.accent
            }
            Item {
                implicitHeight: 18
            }
        }
    }
    KivDialog {
        id: _confirm

        objectName: "listDeleteDialog"
        title: root.model.deleteTitle
        width: 360
        buttons: [
            KivButton {
                objectName: "listDeleteCancel"
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            },
            KivButton {
                objectName: "listDeleteConfirm"
                text: "Delete"
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    _confirm.close();
                    root.model.deleteList();
                }
            }
        ]

        Text {
            horizontalAlignment: Text.AlignLeft
            width: _confirm.availableWidth
            text: "People are untouched \u2014 only the list goes away."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: KivTheme.ink
        }
    }
}
