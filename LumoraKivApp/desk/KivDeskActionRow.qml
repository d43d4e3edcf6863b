pragma ComponentBehavior: Bound
import QtQuick
import LumoraKiv

// One needs-you row of the Desk: the row type of the action's kind.
Item {
    id: root

    required property KivAppState appState
    required property string kind
    required property string itemID
    required property string dueBy

    implicitHeight: root.kind === "work" ? _work.implicitHeight : root.kind === "reminder" ? _reminder.implicitHeight : _task.implicitHeight

    KivWorkItemRow {
        id: _work

        visible: root.kind === "work"
        width: root.width
        appState: root.appState
        itemID: root.kind === "work" ? root.itemID : ""
        dueBy: root.dueBy
    }
    KivReminderRow {
        id: _reminder

        visible: root.kind === "reminder"
        width: root.width
        appState: root.appState
        reminderID: root.kind === "reminder" ? root.itemID : ""
    }
    KivManualTaskRow {
        id: _task

        visible: root.kind === "task"
        width: root.width
        appState: root.appState
        taskID: root.kind === "task" ? root.itemID : ""
    }
}
