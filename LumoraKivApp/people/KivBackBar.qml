pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The bar at the top of a detail page: a back chevron and a label; it closes the page.
Item {
    id: root

    required property KivAppState appState
    required property string label

    implicitHeight: _button.implicitHeight + 18

    KivBackBarModel {
        id: _model
        appState: root.appState
    }
    AbstractButton {
        id: _button

        objectName: "backBarButton"
        x: 30
        y: 18
        Accessible.name: root.label
        onClicked: _model.back()

        contentItem: RowLayout {
            spacing: 5

            Text {
                horizontalAlignment: Text.AlignLeft
                text: "\u2039"
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.Bold
                color: KivTheme.mutedInk
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                text: root.label
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: KivTheme.mutedInk
            }
        }
    }
}
