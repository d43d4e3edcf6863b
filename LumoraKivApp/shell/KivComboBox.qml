pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import LumoraKiv

// A choice among a few words, in the kit's colours: the box and its list alike (the style's own
// list stays light in the dark theme). `model` is a list of strings.
ComboBox {
    id: root

    implicitHeight: 28
    font.pixelSize: 12
    // The choice shown names the box unless the page names it otherwise.
    Accessible.name: root.displayText

    contentItem: Text {
        leftPadding: 10
        rightPadding: root.indicator ? root.indicator.width + 8 : 0
        text: root.displayText
        textFormat: Text.PlainText
        font: root.font
        color: KivTheme.ink
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Text {
        x: root.width - width - 8
        y: (root.height - height) / 2
        text: "\u25BE"
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: KivTheme.mutedInk
    }
    background: Rectangle {
        implicitWidth: 120
        radius: 7
        color: KivTheme.elevated
        border.width: root.visualFocus ? 2 : 1
        border.color: root.visualFocus ? KivTheme.accent : KivTheme.line
    }
    delegate: KivMenuItem {
        required property int index
        required property string modelData

        width: ListView.view ? ListView.view.width : implicitWidth
        label: modelData
        font: root.font
        checked: root.currentIndex === index
        highlighted: root.highlightedIndex === index
    }
    // The list's words start where the box's do; the check mark stands out to their left. The
    // box keeps the keyboard while its list is open: it moves the highlight, chooses on Return,
    // finds by typing and closes the list on Escape.
    popup: KivPopup {
        x: -16
        y: root.height + 2
        width: Math.max(root.width, implicitWidth)
        focus: false
        padding: 0
        topPadding: 5
        bottomPadding: 5

        contentItem: ListView {
            implicitHeight: contentHeight
            implicitWidth: {
                let widest = 0;
                for (let i = 0; i < count; ++i) {
                    const entry = itemAtIndex(i);
                    if (entry)
                        widest = Math.max(widest, entry.implicitWidth);
                }
                return widest;
            }
            clip: true
            model: root.delegateModel
            currentIndex: root.highlightedIndex
        }
        background: Rectangle {
            radius: 9
            color: KivTheme.elevated
            border.width: 1
            border.color: KivTheme.line
        }
    }
}
