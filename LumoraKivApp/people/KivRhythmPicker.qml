pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import LumoraKiv

// The keep-in-touch rhythm of one key: "No rhythm", "Monthly" or "Quarterly", stored at once.
KivComboBox {
    id: root

    required property KivAppState appState
    required property string key

    objectName: "rhythmPicker"
    model: _model.choices
    currentIndex: _model.currentIndex
    displayText: _model.currentIndex < 0 ? "" : root.currentText
    Accessible.name: "Rhythm"
    onActivated: index => _model.choose(index)

    KivRhythmModel {
        id: _model
        appState: root.appState
        key: root.key
    }
}
