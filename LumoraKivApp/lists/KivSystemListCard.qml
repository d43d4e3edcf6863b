pragma ComponentBehavior: Bound
import QtQuick
import LumoraKiv

// One built-in live view: its title, description, count, symbol and colour, and the "Live" tag.
KivListCardFrame {
    id: root

    // A row of KivWorkspaceModel.liveCards.
    required property var card

    symbol: root.card.symbol
    tint: KivTheme[root.card.tint]
    title: root.card.title
    detail: root.card.detail
    countText: root.card.countText
    titleWraps: true
    Accessible.name: root.card.accessibleName

    Text {
        objectName: "cardTag"
        horizontalAlignment: Text.AlignLeft
        text: "Live"
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: root.tint
    }
}
