pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The sheet that makes a relationship type by hand: a name, one of eight symbols and one of the
// six accents. Escape cancels; Return in the name creates while it holds more than white space.
Rectangle {
    id: root

    required property KivAppState appState

    signal dismissed

    objectName: "newGroupEditor"
    implicitWidth: 470
    implicitHeight: _column.implicitHeight + 48
    color: KivTheme.paper

    KivNewGroupEditorModel {
        id: _model
        objectName: "newGroupEditorModel"
        appState: root.appState
    }
    QtObject {
        id: _private

        readonly property color accentColor: KivTheme.groupAccent(_model.accent)
    }
    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: root.dismissed()
    }
    KivDefaultAction {
        button: _create
    }

    component SectionLabel: Text {
        textFormat: Text.PlainText
        font.pixelSize: 10
        font.bold: true
        font.letterSpacing: 0.7
        color: KivTheme.mutedInk
    }

    ColumnLayout {
        id: _column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 18

        ColumnLayout {
            spacing: 4

            Text {
                horizontalAlignment: Text.AlignLeft
                text: "New list"
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.bold: true
                color: KivTheme.ink
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                text: "Use the language that makes sense for your work."
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: KivTheme.mutedInk
            }
        }
        KivTextField {
            objectName: "groupNameField"
            Layout.fillWidth: true
            placeholderText: "e.g. Coaches, Casting, Core Team"
            Accessible.name: "Name"
            text: _model.name
            focus: true
            onTextEdited: _model.name = text
        }
        SectionLabel {
            text: "ICON"
        }
        RowLayout {
            spacing: 8

            Repeater {
                model: _model.symbols

                AbstractButton {
                    id: _icon

                    required property string modelData

                    readonly property bool chosen: _model.symbol === _icon.modelData

                    objectName: "symbolButton_" + modelData
                    implicitWidth: 32
                    implicitHeight: 32
                    Accessible.name: modelData
                    onClicked: _model.symbol = _icon.modelData

                    background: Rectangle {
                        radius: 16
                        color: _icon.chosen ? _private.accentColor
                                            : Qt.rgba(_private.accentColor.r, _private.accentColor.g,
                                                      _private.accentColor.b, 0.1)
                    }
                    contentItem: KivSymbol {
                        name: _icon.modelData
                        pointSize: 15
                        color: _icon.chosen ? KivTheme.inkOn(_private.accentColor) : _private.accentColor
                    }
                }
            }
        }
        SectionLabel {
            text: "COLOR"
        }
        RowLayout {
            spacing: 9

            Repeater {
                model: _model.accents

                AbstractButton {
                    id: _swatch

                    required property string modelData

                    objectName: "accentButton_" + modelData
                    implicitWidth: 25
                    implicitHeight: 25
                    Accessible.name: modelData
                    onClicked: _model.accent = _swatch.modelData

                    background: Rectangle {
                        radius: 12.5
                        color: KivTheme.groupAccent(_swatch.modelData)
                    }
                    contentItem: KivSymbol {
                        visible: _model.accent === _swatch.modelData
                        name: "checkmark"
                        pointSize: 9
                        color: KivTheme.inkOn(KivTheme.groupAccent(_swatch.modelData))
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true

            Item {
                Layout.fillWidth: true
            }
            KivButton {
                objectName: "cancelGroupButton"
                text: "Cancel"
                onClicked: root.dismissed()
            }
            KivButton {
                id: _create
                objectName: "createGroupButton"
                text: "Create"
                prominent: true
                enabled: _model.canCreate
                onClicked: {
                    _model.create();
                    root.dismissed();
                }
            }
        }
    }
}
