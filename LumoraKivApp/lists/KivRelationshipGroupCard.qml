pragma ComponentBehavior: Bound
import QtQuick
import LumoraKiv

// One relationship group with its first members as badges (draggable onto another group) and an
// overflow badge. The whole card takes plain-text drops and files the first text into the group.
KivListCardFrame {
    id: root

    // A row of KivWorkspaceModel.groupCards.
    required property var card
    property KivWorkspaceModel workspace

    readonly property color accentColor: KivTheme.groupAccent(root.card.accent)

    symbol: root.card.symbol
    tint: root.accentColor
    title: root.card.name
    detail: root.card.memberLine
    countText: root.card.countText
    fill: root.dropHovered ? Qt.tint(KivTheme.elevated, Qt.rgba(root.accentColor.r, root.accentColor.g, root.accentColor.b, 0.12))
                             : KivTheme.elevated
    outline: root.dropHovered ? Qt.rgba(root.accentColor.r, root.accentColor.g, root.accentColor.b, 0.8)
                                : "transparent"
    outlineWidth: root.dropHovered ? 2 : 0
    acceptsDrops: true
    Accessible.name: root.card.accessibleName
    onTextDropped: drop => {
        if (root.workspace && root.workspace.dropOnGroup(root.card.id, drop.hasText ? [drop.text] : []))
            drop.accept(Qt.CopyAction);
    }

    Behavior on fill {
        ColorAnimation {
            duration: 150
            easing.type: Easing.OutQuad
        }
    }

    Row {
        objectName: "memberBadges"
        spacing: -6

        Repeater {
            model: root.card.badges

            KivMemberBadge {
                required property var modelData

                objectName: "memberBadge_" + modelData.handleID
                name: modelData.name
                handleID: modelData.handleID
                color: root.accentColor
            }
        }
        Item {
            objectName: "overflowBadge"
            visible: root.card.overflow.length > 0
            width: 32
            height: 32

            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: KivTheme.paper
            }
            Rectangle {
                anchors.centerIn: parent
                width: 28
                height: 28
                radius: 14
                color: KivTheme.surface
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                anchors.centerIn: parent
                text: root.card.overflow
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.bold: true
                color: KivTheme.mutedInk
            }
        }
    }
}
