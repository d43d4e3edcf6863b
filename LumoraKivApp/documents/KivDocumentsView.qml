pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The Documents page: the list of documents (newest first) beside the editor of the selected
// one, or the empty state when none is selected.
Rectangle {
    id: root

    required property KivAppState appState

    objectName: "documentsView"
    color: KivTheme.paper

    KivDocumentsModel {
        id: _documents
        appState: root.appState
    }
    RowLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.preferredWidth: 276
            Layout.maximumWidth: 276
            Layout.fillHeight: true
            spacing: 0

            Text {
                objectName: "documentsTitle"
                horizontalAlignment: Text.AlignLeft
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 18
                text: "Documents"
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: KivTheme.ink
            }
            Text {
                objectName: "documentsSubtitle"
                horizontalAlignment: Text.AlignLeft
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 3
                Layout.bottomMargin: 10
                text: "Prepared work, ready for review"
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: KivTheme.mutedInk
            }
            // Drafts the folder refused wait here until a save goes through.
            Rectangle {
                objectName: "unsavedDocumentsNotice"
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                Layout.bottomMargin: 8
                visible: _documents.unsavedNotice.length > 0
                implicitHeight: _notice.implicitHeight + 20
                radius: 8
                color: KivTheme.elevated
                border.color: KivTheme.line

                ColumnLayout {
                    id: _notice

                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 8

                    Text {
                        objectName: "unsavedDocumentsText"
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        text: _documents.unsavedNotice
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: KivTheme.ink
                    }
                    KivButton {
                        objectName: "saveUnsavedDocumentsButton"
                        text: "Save again"
                        onClicked: _documents.saveUnsaved()
                    }
                }
            }
            ListView {
                id: _list

                objectName: "documentList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: !_documents.empty
                clip: true
                model: _documents
                spacing: 2
                leftMargin: 8
                rightMargin: 8
                bottomMargin: 14
                ScrollBar.vertical: ScrollBar {}

                delegate: AbstractButton {
                    id: _row

                    required property string documentID
                    required property string title
                    required property string subtitle
                    required property bool selected

                    objectName: "documentRow_" + _row.documentID
                    width: _list.width - _list.leftMargin - _list.rightMargin
                    padding: 0
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 8
                    bottomPadding: 8
                    Accessible.name: _row.title
                    onClicked: _documents.select(_row.documentID)

                    background: Rectangle {
                        objectName: "documentRowHighlight_" + _row.documentID
                        radius: 7
                        color: _row.selected ? KivTheme.elevated : "transparent"
                    }
                    contentItem: ColumnLayout {
                        spacing: 3

                        // A right-to-left title keeps to the list's leading edge too.
                        Text {
                            objectName: "documentRowTitle_" + _row.documentID
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignLeft
                            text: _row.title
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: KivTheme.ink
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "documentRowSubtitle_" + _row.documentID
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignLeft
                            text: _row.subtitle
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: KivTheme.mutedInk
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                }
            }
            Item {
                Layout.fillHeight: true
                visible: _documents.empty
            }
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: KivTheme.line
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            KivDocumentEditor {
                objectName: "documentEditor"
                anchors.fill: parent
                visible: _documents.openDocumentID.length > 0 && root.visible
                appState: root.appState
                documentID: _documents.openDocumentID
            }
            ColumnLayout {
                objectName: "documentsEmptyState"
                anchors.centerIn: parent
                width: Math.min(360, parent.width - 40)
                visible: _documents.openDocumentID.length === 0
                spacing: 10

                KivSymbol {
                    Layout.alignment: Qt.AlignHCenter
                    name: "doc.text"
                    pointSize: 30
                    color: KivTheme.mutedInk
                    opacity: 0.7
                }
                Text {
                    objectName: "emptyStateTitle"
                    horizontalAlignment: Text.AlignLeft
                    Layout.alignment: Qt.AlignHCenter
                    text: "Work Ostrel prepares lands here."
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: KivTheme.ink
                }
                Text {
                    Layout.fillWidth: true
                    text: "Ask Ostrel to prepare a reply or deliverable. It opens here, ready to review, edit, and share."
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: KivTheme.mutedInk
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
