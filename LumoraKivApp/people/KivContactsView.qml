pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The People tab: header with the search field, the overview card, the scope buttons and the
// sections of person and group rows. Every figure, row and text comes from KivContactsModel.
Rectangle {
    id: root

    required property KivAppState appState

    color: KivTheme.paper

    // Back from the page a row opened: the focus goes back to that row, not to the top.
    onVisibleChanged: {
        const index = root.visible ? _model.takeReturnRow() : -1;
        if (index < 0)
            return;
        _list.positionViewAtIndex(index, ListView.Contain);
        _list.itemAtIndex(index)?.takeFocus();
    }

    KivContactsModel {
        id: _model
        appState: root.appState
    }
    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 30
            Layout.rightMargin: 30
            Layout.topMargin: 28
            Layout.bottomMargin: 12
            spacing: 16

            RowLayout {
                Layout.fillWidth: true
                spacing: 16

                KivPageHeader {
                    Layout.fillWidth: true
                    title: "People"
                    subtitle: "A living view of who is active, who needs you, and what is changing."
                }
                // Beside the subtitle, clear of the refresh button in the corner.
                KivTextField {
                    objectName: "peopleSearchField"
                    Layout.alignment: Qt.AlignBottom
                    Layout.preferredWidth: 280
                    placeholderText: "Search people, groups, or recent messages"
                    Accessible.name: "Search people, groups, or recent messages"
                    text: root.appState.relationshipSearch
                    onTextEdited: root.appState.relationshipSearch = text
                }
            }
            KivPeopleOverviewCard {
                Layout.fillWidth: true
                model: _model
            }
            Row {
                objectName: "peopleScope"
                spacing: 4
                Accessible.role: Accessible.Grouping
                Accessible.name: "People scope"

                Repeater {
                    model: _model.scopes

                    delegate: KivButton {
                        id: _scope

                        required property string modelData

                        objectName: "peopleScope_" + _scope.modelData
                        text: _scope.modelData
                        checkable: true
                        checked: root.appState.relationshipFilter === _scope.modelData
                        prominent: _scope.checked
                        Accessible.name: _scope.modelData
                        onClicked: root.appState.relationshipFilter = _scope.modelData
                    }
                }
            }
        }
        ListView {
            id: _list

            objectName: "peopleList"
            visible: !_model.isEmpty
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 2
            bottomMargin: 20
            // One flat list: only the rows on screen are made, however many the search keeps, and
            // a row that leaves the screen hands its delegate to the next.
            reuseItems: true
            model: _model.rows
            ScrollBar.vertical: ScrollBar {}

            // A row carries its section's header, shown above the section's first row.
            delegate: ColumnLayout {
                id: _entry

                required property var row
                required property string dateText
                required property string sectionTitle
                required property string sectionDetail
                required property string sectionCount
                required property bool firstInSection

                function takeFocus() {
                    _person.forceActiveFocus(Qt.TabFocusReason);
                }

                x: 30
                width: _list.width - 60
                spacing: 0
                // A delegate waiting for reuse is out of sight, and out of reach of assistive tools.
                ListView.onPooled: _entry.visible = false
                ListView.onReused: _entry.visible = true

                RowLayout {
                    objectName: "peopleSection_" + _entry.sectionTitle
                    visible: _entry.firstInSection
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    Layout.bottomMargin: 6
                    spacing: 8

                    Text {
                        objectName: "peopleSectionTitle"
                        horizontalAlignment: Text.AlignLeft
                        text: _entry.sectionTitle
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: KivTheme.ink
                    }
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        text: _entry.sectionDetail
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        color: KivTheme.mutedInk
                    }
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        text: _entry.sectionCount
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: KivTheme.mutedInk
                    }
                }
                // Both kinds in each entry: Qt 6.4's Loader refuses this file's bound components.
                Item {
                    Layout.fillWidth: true
                    implicitHeight: _entry.row.isGroup ? _group.implicitHeight : _person.implicitHeight

                    KivPersonRow {
                        id: _person
                        visible: !_entry.row.isGroup
                        width: parent.width
                        row: _entry.row
                        dateText: _entry.dateText
                        model: _model
                        onMenuRequested: button => _menu.show(button, _entry.row)
                    }
                    KivGroupRow {
                        id: _group
                        visible: _entry.row.isGroup
                        width: parent.width
                        row: _entry.row
                        dateText: _entry.dateText
                        onMenuRequested: button => _menu.show(button, _entry.row)
                    }
                }
            }
        }
        ColumnLayout {
            objectName: "peopleEmptyState"
            visible: _model.isEmpty
            Layout.leftMargin: 30
            Layout.topMargin: 26
            Layout.bottomMargin: 26
            spacing: 5

            Text {
                horizontalAlignment: Text.AlignLeft
                text: "Nothing here right now"
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: KivTheme.ink
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                text: "This view updates as your conversations change."
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: KivTheme.mutedInk
            }
        }
        // Holds the empty state at the top while the list is hidden.
        Item {
            visible: _model.isEmpty
            Layout.fillHeight: true
        }
    }
    KivPeopleRowMenu {
        id: _menu
        appState: root.appState
        model: _model
    }
}
