pragma ComponentBehavior: Bound
import QtQuick
import LumoraKiv

// One saved smart list: its name and request, "Live" or "Ostrel selected", and its count.
KivListCardFrame {
    id: root

    // A row of KivWorkspaceModel.savedListCards.
    required property var card

    symbol: "line.3.horizontal.decrease"
    tint: KivTheme.accent
    title: root.card.name
    detail: root.card.query
    countText: root.card.countText
    Accessible.name: root.card.accessibleName

    Text {
        objectName: "cardTag"
        horizontalAlignment: Text.AlignLeft
        text: root.card.tag
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: root.tint
    }
}
