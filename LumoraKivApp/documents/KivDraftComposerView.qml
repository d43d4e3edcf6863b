pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The reply sheet's content: the goal, the editable draft, the evidence it was built from and
// the two ways out. Nothing here sends; the model decides every text and action. It starts
// drafting as it appears and stops its engine as it goes away.
Rectangle {
    id: root

    required property KivAppState appState
    required property string handleID
    // Empty: the relationship's own name for the handle.
    property string personName
    property string goal

    signal closeRequested

    objectName: "draftComposerView"
    implicitWidth: 980
    implicitHeight: 680
    color: KivTheme.paper
    Component.onCompleted: _model.appear()
    Component.onDestruction: _model.close()

    KivDraftComposerModel {
        id: _model
        appState: root.appState
        handleID: root.handleID
        personName: root.personName
        goal: root.goal
    }
    QtObject {
        id: _private

        readonly property KivDraftEngine engine: _model.engine

        function finish() {
            _model.close();
            root.closeRequested();
        }
    }
    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 78
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            spacing: 14

            KivContactMonogram {
                name: _model.name
                size: 42
                color: KivTheme.accent
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3

                RowLayout {
                    spacing: 8

                    Text {
                        objectName: "draftTitle"
                        horizontalAlignment: Text.AlignLeft
                        Layout.maximumWidth: 560
                        text: _model.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 21
                        font.bold: true
                        color: KivTheme.ink
                    }
                    Item {
                        id: _chip

                        readonly property color accent: KivTheme.groupAccent(_model.groupAccent)
                        readonly property color tint: Qt.tint(KivTheme.paper, Qt.rgba(_chip.accent.r, _chip.accent.g, _chip.accent.b, 0.1))

                        objectName: "groupChip"
                        visible: _model.groupName.length > 0
                        implicitWidth: _chipText.implicitWidth + 14
                        implicitHeight: _chipText.implicitHeight + 6

                        Rectangle {
                            anchors.fill: parent
                            radius: height / 2
                            color: _chip.tint
                        }
                        // The list's colour as the kit lets it read on its own tint.
                        Text {
                            id: _chipText
                            horizontalAlignment: Text.AlignLeft
                            anchors.centerIn: parent
                            text: _model.groupName
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            font.weight: Font.DemiBold
                            color: KivTheme.readableOn(_chip.accent, _chip.tint)
                        }
                    }
                }
                RowLayout {
                    spacing: 4

                    KivSymbol {
                        name: "hand.raised.fill"
                        color: KivTheme.mutedInk
                        pointSize: 11
                        implicitWidth: 12
                        implicitHeight: 12
                    }
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        text: "Nothing is sent automatically"
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: KivTheme.mutedInk
                    }
                }
            }
            Item {
                Layout.fillWidth: true
            }
            KivIconButton {
                objectName: "draftCloseButton"
                Accessible.name: "Close"
                text: "\u00D7"
                font.pixelSize: 20
                onClicked: _private.finish()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: KivTheme.line
        }
        // Main area: the editor pane and the evidence pane.
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            KivDraftEditorPane {
                Layout.fillWidth: true
                Layout.fillHeight: true
                model: _model
            }
            Rectangle {
                Layout.fillHeight: true
                implicitWidth: 1
                color: KivTheme.line
            }
            KivDraftEvidencePane {
                Layout.preferredWidth: 340
                Layout.fillHeight: true
                model: _model
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: KivTheme.line
        }
        // Action bar
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 68
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            spacing: 12

            KivSymbol {
                name: _model.openFailed ? "exclamationmark.triangle" : _model.learning ? "brain.head.profile" : "eye"
                color: _model.openFailed ? KivTheme.warm : KivTheme.mutedInk
                pointSize: 11
                implicitWidth: 12
                implicitHeight: 12
            }
            Text {
                objectName: "draftNotice"
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                text: _model.notice
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 11
                color: _model.openFailed ? KivTheme.ink : KivTheme.mutedInk
            }
            KivButton {
                objectName: "copyButton"
                text: _model.copied ? "Copied" : "Copy"
                enabled: _model.canAct
                onClicked: _model.copy()
            }
            KivButton {
                objectName: "openInMessagesButton"
                text: "Open in Messages"
                prominent: true
                enabled: _model.canAct
                onClicked: {
                    // Nothing took the message: the sheet stays with the text and says so.
                    if (_model.openInMessages())
                        _private.finish();
                }
            }
        }
    }
}
