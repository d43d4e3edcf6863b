pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The sheet where the user describes a smart list in plain words; an agent of its own builds it.
// It reports the new list and closes shortly after. Escape cancels (stopping the agent); Return
// in the description submits while it holds more than white space and no run is going.
Rectangle {
    id: root

    required property KivAppState appState

    signal dismissed

    objectName: "smartListCreator"
    implicitWidth: 520
    implicitHeight: _column.implicitHeight + 48
    color: KivTheme.paper

    KivSmartListCreatorModel {
        id: _model
        objectName: "smartListCreatorModel"
        appState: root.appState
        onCloseRequested: root.dismissed()
    }
    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: _model.cancel()
    }
    KivDefaultAction {
        button: _create
    }

    ColumnLayout {
        id: _column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Text {
                horizontalAlignment: Text.AlignLeft
                text: "New smart list"
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.bold: true
                color: KivTheme.ink
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                text: "Describe who belongs, in your own words. The agent reads real conversation evidence before adding anyone."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: KivTheme.mutedInk
            }
        }
        KivTextField {
            objectName: "listDescriptionField"
            Layout.fillWidth: true
            placeholderText: "Brand partners who\u2019ve gone quiet since May"
            Accessible.name: "List description"
            font.pixelSize: 13
            // Kept, not disabled, while the list is made: the focus stays in it.
            readOnly: _model.thinking
            text: _model.description
            focus: true
            onTextEdited: _model.description = text
        }
        RowLayout {
            objectName: "creatorProgress"
            visible: _model.statusKind === "progress"
            spacing: 8

            BusyIndicator {
                implicitWidth: 16
                implicitHeight: 16
                running: parent.visible
                Accessible.name: "Working"
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                text: _model.statusText
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: KivTheme.accent
            }
        }
        RowLayout {
            objectName: "creatorCreated"
            visible: _model.statusKind === "created"
            spacing: 6

            KivSymbol {
                name: "checkmark.circle.fill"
                pointSize: 13
                color: KivTheme.accent
            }
            Text {
                objectName: "creatorCreatedText"
                horizontalAlignment: Text.AlignLeft
                text: _model.statusText
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: KivTheme.accent
            }
        }
        Text {
            objectName: "creatorSummary"
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            visible: _model.statusKind === "summary"
            text: _model.statusText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 6
            elide: Text.ElideRight
            font.pixelSize: 12
            color: KivTheme.mutedInk
        }
        RowLayout {
            Layout.fillWidth: true

            Item {
                Layout.fillWidth: true
            }
            KivButton {
                objectName: "creatorCancelButton"
                text: _model.created ? "Done" : "Cancel"
                onClicked: _model.cancel()
            }
            KivButton {
                id: _create
                objectName: "createListButton"
                visible: !_model.created
                text: "Create list"
                prominent: true
                enabled: _model.canCreate
                onClicked: _model.create()
            }
        }
    }
}
