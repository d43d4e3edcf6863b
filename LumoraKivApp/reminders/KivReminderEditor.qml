pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import LumoraKiv

// The add-reminder sheet's content: a reminder about one person, kept only on this computer.
// Return in a field adds (while the title is not blank), Escape cancels; either way the sheet
// closes.
Rectangle {
    id: root

    required property KivAppState appState
    required property string handleID
    required property string personName
    // Absent: "Follow up with <name>"; any text, also an empty one, starts the field as given.
    property var initialTitle

    signal closeRequested

    objectName: "reminderEditor"
    implicitWidth: 430
    implicitHeight: _column.implicitHeight + 48
    color: KivTheme.paper

    KivReminderEditorModel {
        id: _model
        appState: root.appState
        handleID: root.handleID
        personName: root.personName
        initialTitle: root.initialTitle
    }
    QtObject {
        id: _private

        function confirm() {
            _form.commit();
            if (!_model.canConfirm)
                return;
            _model.add();
            root.closeRequested();
        }
    }
    KivDefaultAction {
        button: _add
    }
    Shortcut {
        sequence: "Escape"
        onActivated: root.closeRequested()
    }
    ColumnLayout {
        id: _column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 18

        KivReminderForm {
            id: _form
            Layout.fillWidth: true
            model: _model
        }
        RowLayout {
            Layout.fillWidth: true

            Item {
                Layout.fillWidth: true
            }
            KivButton {
                objectName: "reminderCancelButton"
                text: "Cancel"
                onClicked: root.closeRequested()
            }
            KivButton {
                id: _add
                objectName: "addReminderButton"
                text: "Add reminder"
                prominent: true
                enabled: _model.canConfirm
                onClicked: _private.confirm()
            }
        }
    }
}
