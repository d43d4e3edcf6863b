pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import LumoraKiv

// The part both reminder sheets share: the title and subtitle, the reminder's text and its due
// date and time. The sheets add their own buttons below.
ColumnLayout {
    id: root

    required property KivReminderEditorModel model

    // Reads the typed date and time into the model.
    function commit() {
        _due.commit();
    }

    spacing: 18

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4

        Text {
            objectName: "reminderSheetTitle"
            horizontalAlignment: Text.AlignLeft
            text: root.model.sheetTitle
            textFormat: Text.PlainText
            font.pixelSize: 22
            font.bold: true
            color: KivTheme.ink
        }
        Text {
            objectName: "reminderSubtitle"
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            text: root.model.subtitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 12
            color: KivTheme.mutedInk
        }
    }
    KivTextField {
        objectName: "reminderTitleField"
        Layout.fillWidth: true
        Accessible.name: "What do you want to remember?"
        placeholderText: "What do you want to remember?"
        text: root.model.title
        focus: true
        onTextEdited: root.model.title = text
    }
    KivDateTimeField {
        id: _due
        model: root.model
    }
}
