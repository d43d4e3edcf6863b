pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import LumoraKiv

// "Remind me": the due date and time as two fields in the user's locale. A typed value takes
// effect when the field loses focus or on Return; Up and Down step a day, or five minutes.
// Any date is accepted, past ones included.
RowLayout {
    id: root

    required property KivReminderEditorModel model

    // Reads both fields into the model (before the sheet confirms).
    function commit() {
        // Both texts first: reading one into the model rewrites the other field from it.
        const date = _date.text;
        const time = _time.text;
        root.model.setDateText(date);
        root.model.setTimeText(time);
    }

    spacing: 8

    Text {
        horizontalAlignment: Text.AlignLeft
        text: "Remind me"
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: KivTheme.ink
    }
    KivTextField {
        id: _date
        objectName: "dueDateField"
        Layout.preferredWidth: 130
        Accessible.name: "Remind me, date"
        text: root.model.dateText
        onEditingFinished: root.model.setDateText(_date.text)
        Keys.onUpPressed: root.model.stepDays(1)
        Keys.onDownPressed: root.model.stepDays(-1)
    }
    KivTextField {
        id: _time
        objectName: "dueTimeField"
        Layout.preferredWidth: 100
        Accessible.name: "Remind me, time"
        text: root.model.timeText
        onEditingFinished: root.model.setTimeText(_time.text)
        Keys.onUpPressed: root.model.stepMinutes(5)
        Keys.onDownPressed: root.model.stepMinutes(-5)
    }
}
