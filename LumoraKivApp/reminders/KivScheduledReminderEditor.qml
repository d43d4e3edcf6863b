pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The edit-reminder sheet's content: a stored reminder's text and due time, or its deletion after
// a confirmation. Return in a field saves (while the title is not blank), Escape cancels.
Rectangle {
    id: root

    required property KivAppState appState
    required property string reminderID

    signal closeRequested

    objectName: "scheduledReminderEditor"
    implicitWidth: 430
    implicitHeight: _column.implicitHeight + 48
    color: KivTheme.paper

    KivReminderEditorModel {
        id: _model
        appState: root.appState
        reminderID: root.reminderID
    }
    QtObject {
        id: _private

        function confirm() {
            _form.commit();
            if (!_model.canConfirm)
                return;
            _model.save();
            root.closeRequested();
        }
    }
    KivDefaultAction {
        button: _save
    }
    Shortcut {
        sequence: "Escape"
        enabled: !_model.confirmingDelete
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

            KivButton {
                objectName: "deleteReminderButton"
                text: "Delete reminder"
                onClicked: {
                    _model.requestDelete();
                    _alert.open();
                }
                contentItem: Text {
                    text: "Delete reminder"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: KivTheme.warm
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
            Item {
                Layout.fillWidth: true
            }
            KivButton {
                objectName: "reminderCancelButton"
                text: "Cancel"
                onClicked: root.closeRequested()
            }
            KivButton {
                id: _save
                objectName: "saveReminderButton"
                text: "Save"
                prominent: true
                enabled: _model.canConfirm
                onClicked: _private.confirm()
            }
        }
    }
    KivDialog {
        id: _alert
        objectName: "deleteReminderAlert"
        width: 300
        title: "Delete this reminder?"
        onClosed: _model.cancelDelete()
        buttons: [
            KivButton {
                objectName: "alertDeleteButton"
                text: "Delete"
                prominent: true
                onClicked: {
                    _model.confirmDelete();
                    _alert.close();
                    root.closeRequested();
                }
            },
            KivButton {
                objectName: "alertCancelButton"
                text: "Cancel"
                onClicked: _alert.close()
            }
        ]

        Text {
            horizontalAlignment: Text.AlignLeft
            width: _alert.availableWidth
            text: "It will no longer return to Today."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: KivTheme.ink
        }
    }
}
