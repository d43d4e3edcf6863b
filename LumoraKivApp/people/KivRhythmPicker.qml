pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import LumoraKiv

// The keep-in-touch rhythm of one key: "No rhythm", "Monthly" or "Quarterly", stored at once.
ComboBox {
    id: root

    required property KivAppState appState
    required property string key

    objectName: "rhythmPicker"
    model: _model.choices
    currentIndex: _model.currentIndex
    displayText: _model.currentIndex < 0 ? "" : root.currentText
    Accessible.name: "Rhythm"
    onActivated: index => _model.choose(index)

    contentItem: Text {
        leftPadding: 10
        rightPadding: root.indicator ? root.indicator.width : 0
        text: root.displayText
        textFormat: Text.PlainText
        font: root.font
        color: KivTheme.ink
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    // The kit's field colours: the default style's light box hides the text in the dark theme.
    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 28
        radius: 7
        color: KivTheme.elevated
        border.width: 1
        border.color: KivTheme.line
    }

    KivRhythmModel {
        id: _model
        appState: root.appState
        key: root.key
    }
}
