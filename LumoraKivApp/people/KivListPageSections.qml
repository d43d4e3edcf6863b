pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The list page's people: "Needs you" (the members' open work), "Gone quiet" and "Everyone".
// Every row opens that person's page.
ColumnLayout {
    id: root

    required property KivListPageModel model
    required property color accent

    spacing: 22

    ColumnLayout {
        objectName: "listNeedsYou"
        Layout.fillWidth: true
        visible: root.model.attention.length > 0
        spacing: 8

        KivSectionLabel {
            text: "Needs you"
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: _attention.implicitHeight
            radius: 12
            color: KivTheme.elevated

            ColumnLayout {
                id: _attention

                width: parent.width
                spacing: 0

                Repeater {
                    model: root.model.attention

                    delegate: AbstractButton {
                        id: _item

                        required property var modelData

                        objectName: "listAttention_" + _item.modelData.id
                        Layout.fillWidth: true
                        Accessible.name: _item.modelData.name + ": " + _item.modelData.title
                        leftPadding: 14
                        rightPadding: 14
                        topPadding: 9
                        bottomPadding: 9
                        onClicked: root.model.openPerson(_item.modelData.handleID)

                        contentItem: RowLayout {
                            spacing: 12

                            KivContactMonogram {
                                name: _item.modelData.name
                                size: 30
                                color: root.accent
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2

                                Text {
                                    horizontalAlignment: Text.AlignLeft
                                    Layout.fillWidth: true
                                    text: _item.modelData.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 11
                                    font.weight: Font.DemiBold
                                    color: KivTheme.mutedInk
                                }
                                Text {
                                    horizontalAlignment: Text.AlignLeft
                                    Layout.fillWidth: true
                                    text: _item.modelData.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                    color: KivTheme.ink
                                }
                            }
                            Text {
                                horizontalAlignment: Text.AlignLeft
                                text: _item.modelData.when
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                color: KivTheme.mutedInk
                            }
                            KivSymbol {
                                name: "chevron.right"
                                pointSize: 9
                                color: KivTheme.mutedInk
                                opacity: 0.5
                            }
                        }
                    }
                }
            }
        }
    }
    ColumnLayout {
        objectName: "listGoneQuiet"
        Layout.fillWidth: true
        visible: root.model.quiet.length > 0
        spacing: 8

        KivSectionLabel {
            text: "Gone quiet"
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: _quiet.implicitHeight + 28
            radius: 12
            color: KivTheme.surface

            ColumnLayout {
                id: _quiet

                x: 14
                y: 14
                width: parent.width - 28
                spacing: 7

                Repeater {
                    model: root.model.quiet

                    delegate: AbstractButton {
                        id: _entry

                        required property var modelData

                        objectName: "listQuiet_" + _entry.modelData.handleID
                        Layout.fillWidth: true
                        Accessible.name: _entry.modelData.name + ", quiet " + _entry.modelData.days
                        onClicked: root.model.openPerson(_entry.modelData.handleID)

                        contentItem: RowLayout {
                            spacing: 8

                            Text {
                                horizontalAlignment: Text.AlignLeft
                                Layout.fillWidth: true
                                Layout.maximumWidth: Math.ceil(implicitWidth)
                                text: _entry.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: KivTheme.ink
                            }
                            Text {
                                horizontalAlignment: Text.AlignLeft
                                text: _entry.modelData.days
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                font.weight: Font.Bold
                                color: KivTheme.warm
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                            KivSymbol {
                                name: "chevron.right"
                                pointSize: 9
                                color: KivTheme.mutedInk
                                opacity: 0.5
                            }
                        }
                    }
                }
            }
        }
    }
    ColumnLayout {
        objectName: "listEveryone"
        Layout.fillWidth: true
        spacing: 8

        KivSectionLabel {
            text: "Everyone"
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: _roster.height + 16
            radius: 12
            color: KivTheme.surface

            // However many members: only the rows in sight are made, the list scrolls inside a
            // box of a few rows, and it is one Tab stop on its current row, which Up and Down
            // move (the row takes the focus, and the ring, as the view's current item).
            ListView {
                id: _roster

                function openCurrent() {
                    if (_roster.currentIndex >= 0 && _roster.currentIndex < _roster.count)
                        root.model.openPerson(root.model.roster[_roster.currentIndex].handleID);
                }

                objectName: "listRoster"
                x: 8
                y: 8
                width: parent.width - 16
                height: Math.min(_roster.contentHeight, 460)
                clip: true
                reuseItems: true
                spacing: 2
                boundsBehavior: Flickable.StopAtBounds
                highlightMoveDuration: 0
                activeFocusOnTab: _roster.count > 0
                Accessible.role: Accessible.List
                Accessible.name: "Everyone"
                model: root.model.roster
                ScrollBar.vertical: ScrollBar {}
                Keys.onReturnPressed: _roster.openCurrent()
                Keys.onEnterPressed: _roster.openCurrent()
                Keys.onSpacePressed: _roster.openCurrent()

                delegate: AbstractButton {
                    id: _member

                    required property var modelData

                    objectName: "listMember_" + _member.modelData.handleID
                    width: ListView.view.width
                    focusPolicy: Qt.ClickFocus
                    Accessible.role: Accessible.ListItem
                    Accessible.name: _member.modelData.name
                    // A row waiting for reuse is out of sight, and out of reach of assistive tools.
                    ListView.onPooled: _member.visible = false
                    ListView.onReused: _member.visible = true
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 7
                    bottomPadding: 7
                    onClicked: root.model.openPerson(_member.modelData.handleID)

                    contentItem: RowLayout {
                        spacing: 11

                        KivContactMonogram {
                            name: _member.modelData.name
                            size: 30
                            color: root.accent
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 1

                            Text {
                                horizontalAlignment: Text.AlignLeft
                                Layout.fillWidth: true
                                text: _member.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: KivTheme.ink
                            }
                            Text {
                                horizontalAlignment: Text.AlignLeft
                                Layout.fillWidth: true
                                text: _member.modelData.preview
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: 11
                                color: KivTheme.mutedInk
                            }
                        }
                        Text {
                            objectName: "listBadge"
                            horizontalAlignment: Text.AlignLeft
                            text: _member.modelData.badge
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            font.weight: _member.modelData.badgeTint === "warm" ? Font.Bold : Font.DemiBold
                            color: _member.modelData.badgeTint === "accent" ? KivTheme.readable(root.accent, KivTheme.dark) : KivTheme[_member.modelData.badgeTint] ?? KivTheme.mutedInk
                        }
                        KivSymbol {
                            name: "chevron.right"
                            pointSize: 9
                            color: KivTheme.mutedInk
                            opacity: 0.5
                        }
                    }
                }
            }
        }
    }
}
