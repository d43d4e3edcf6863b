pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import LumoraKiv

// One document: its title and body, rendered or as raw Markdown, saved by themselves; Copy,
// Share, PDF export and delete; a bar that asks the agent to change it. The model decides; this
// file lays out.
Rectangle {
    id: root

    required property KivAppState appState
    property string documentID
    readonly property KivDocumentEditorModel editor: _editor

    color: KivTheme.paper
    // Leaving the page saves what is pending.
    onVisibleChanged: if (!root.visible)
        _editor.flush()

    KivLinkConfirm {
        id: _links
        appState: root.appState
    }
    KivDocumentEditorModel {
        id: _editor
        objectName: "documentEditorModel"
        appState: root.appState
        documentID: root.documentID
        glyphColor: KivTheme.mutedInk.toString()
    }
    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 26
            // Clear of the shell's refresh button in the window's top right corner.
            Layout.rightMargin: 64
            Layout.topMargin: 22
            spacing: 12

            KivTextArea {
                id: _titleField

                objectName: "titleField"
                Layout.fillWidth: true
                // At most two lines, measured on the laid-out lines themselves (the font's line
                // spacing falls short of them and cut the second line's descenders); a longer
                // title scrolls inside the field.
                Layout.maximumHeight: lineCount > 2 ? Math.ceil(2 * contentHeight / lineCount) + topPadding + bottomPadding
                                                    : Number.POSITIVE_INFINITY
                clip: true
                text: _editor.title
                textFormat: TextEdit.PlainText
                placeholderText: "Title"
                wrapMode: TextEdit.Wrap
                font.pixelSize: 19
                font.bold: true
                color: KivTheme.ink
                placeholderTextColor: KivTheme.mutedInk
                padding: 0
                background: null
                Accessible.name: "Title"
                onTextChanged: _editor.title = text
            }
            RowLayout {
                Layout.alignment: Qt.AlignTop
                spacing: 8

                KivButton {
                    objectName: "editButton"
                    text: _editor.editingBody ? "Done" : "Edit"
                    KivToolTip {
                        text: _editor.editingBody ? "Back to the rendered document" : "Edit the text directly"
                        visible: parent.hovered
                    }
                    onClicked: _editor.toggleEditing()
                }
                KivButton {
                    objectName: "copyButton"
                    implicitWidth: Math.max(62 + leftPadding + rightPadding, implicitContentWidth + leftPadding + rightPadding)
                    prominent: true
                    text: _editor.copied ? "Copied" : "Copy"
                    KivToolTip {
                        text: "Copy the document text"
                        visible: parent.hovered
                    }
                    onClicked: _editor.copy()

                    background: Rectangle {
                        implicitHeight: 28
                        radius: 7
                        color: _editor.copied ? "#2f9e57" : KivTheme.accent
                    }
                }
                KivButton {
                    id: _share

                    objectName: "shareButton"
                    text: "Share"
                    KivToolTip {
                        text: "Copy, email, or save the text"
                        visible: parent.hovered
                    }
                    onClicked: {
                        _editor.flush();
                        _shareMenu.popup(_share, 0, _share.height + 4);
                    }

                    KivMenu {
                        id: _shareMenu

                        objectName: "shareMenu"

                        KivMenuItem {
                            objectName: "shareCopyItem"
                            label: "Copy"
                            onTriggered: _editor.copy()
                        }
                        KivMenuItem {
                            objectName: "shareEmailItem"
                            label: "Email…"
                            onTriggered: _editor.emailBody()
                        }
                        KivMenuItem {
                            objectName: "shareMarkdownItem"
                            label: "Save as Markdown…"
                            onTriggered: {
                                _markdownDialog.currentFolder = _editor.startFolder();
                                _markdownDialog.selectedFile = _editor.proposedFile(_markdownDialog.currentFolder, ".md");
                                _markdownDialog.open();
                            }
                        }
                    }
                }
                KivIconButton {
                    id: _more

                    objectName: "moreButton"
                    Accessible.name: "More"
                    symbol: "ellipsis.circle"
                    symbolSize: 16
                    onClicked: _moreMenu.popup(_more, 0, _more.height + 4)

                    KivMenu {
                        id: _moreMenu

                        objectName: "moreMenu"

                        KivMenuItem {
                            objectName: "exportPdfItem"
                            label: "Export as PDF…"
                            onTriggered: {
                                _editor.flush();
                                _pdfDialog.currentFolder = _editor.startFolder();
                                _pdfDialog.selectedFile = _editor.proposedFile(_pdfDialog.currentFolder, ".pdf");
                                _pdfDialog.open();
                            }
                        }
                        KivMenuSeparator {}
                        KivMenuItem {
                            objectName: "deleteItem"
                            label: "Delete Document"
                            onTriggered: _deleteDialog.open()
                        }
                    }
                }
            }
        }
        Text {
            objectName: "metaLine"
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            Layout.leftMargin: 26
            Layout.rightMargin: 26
            Layout.topMargin: 4
            text: _editor.metaLine
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: KivTheme.mutedInk
            elide: Text.ElideRight
        }
        Text {
            objectName: "fileNotice"
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            Layout.leftMargin: 26
            Layout.rightMargin: 26
            Layout.topMargin: 6
            visible: _editor.fileNotice.length > 0
            text: _editor.fileNotice
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: _editor.fileNoticeFailed ? Font.DemiBold : Font.Normal
            color: _editor.fileNoticeFailed ? KivTheme.warm : KivTheme.mutedInk
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "saveError"
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            Layout.leftMargin: 26
            Layout.rightMargin: 26
            Layout.topMargin: 6
            visible: _editor.saveError.length > 0
            text: _editor.saveError
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: KivTheme.warm
            wrapMode: Text.Wrap
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 26
            Layout.rightMargin: 26
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            implicitHeight: 1
            color: KivTheme.line
        }
        ScrollView {
            id: _rendered

            objectName: "renderedBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !_editor.editingBody
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            KivMarkdownBody {
                x: 26
                y: 2
                width: _rendered.availableWidth - 52
                // Each mode lays out only its own view: a long body costs one layout, not two.
                html: _editor.editingBody ? "" : _editor.bodyHtml
                onLinkOpened: link => _links.ask(link)
            }
        }
        // The text area is the view's content: it takes the view's width and scrolls inside it,
        // the scroll bar drawn over it (a width bound to a scroll view's available width looped
        // through the scroll bar's appearance).
        Flickable {
            id: _raw

            objectName: "rawBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 21
            Layout.rightMargin: 21
            visible: _editor.editingBody
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            TextArea.flickable: KivTextArea {
                objectName: "bodyField"
                text: _editor.editingBody ? _editor.body : ""
                textFormat: TextEdit.PlainText
                wrapMode: _editor.bodyWrapsAnywhere ? TextEdit.WrapAnywhere : TextEdit.Wrap
                font.pixelSize: 13
                color: KivTheme.ink
                selectionColor: KivTheme.accent
                background: null
                Accessible.name: "Document text"
                onTextChanged: {
                    if (_editor.editingBody)
                        _editor.body = text;
                }
            }
        }
        Rectangle {
            objectName: "agentBar"
            Layout.fillWidth: true
            Layout.leftMargin: 26
            Layout.rightMargin: 80
            Layout.topMargin: 10
            Layout.bottomMargin: 18
            implicitHeight: _bar.implicitHeight + 16
            radius: 9
            color: KivTheme.surface

            RowLayout {
                id: _bar

                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                spacing: 8

                KivMark {
                    size: 16
                    width: 16
                    height: 16
                    waterline: 0.44
                    displacement: 0.08
                    dyUpper: 0
                    dyLower: 0
                    Accessible.ignored: true
                }
                KivTextField {
                    objectName: "agentField"
                    Layout.fillWidth: true
                    text: _editor.agentAsk
                    placeholderText: "Ask Ostrel to change this — “tighten it”, “make it warmer”, “add the dates”…"
                    placeholderTextColor: KivTheme.mutedInk
                    font.pixelSize: 12
                    color: KivTheme.ink
                    // Kept, not disabled, while the document changes: the focus stays in it.
                    readOnly: _editor.thinking
                    padding: 0
                    background: null
                    Accessible.name: "Ask Ostrel to change this document"
                    onTextEdited: _editor.agentAsk = text
                    onAccepted: _editor.sendToAgent()
                }
                BusyIndicator {
                    objectName: "agentProgress"
                    visible: _editor.showsProgress
                    running: visible
                    implicitWidth: 16
                    implicitHeight: 16
                    Accessible.name: "Ostrel is updating the document"
                }
                KivIconButton {
                    objectName: "sendButton"
                    visible: !_editor.showsProgress && _editor.showsSend
                    help: "Send to Ostrel"
                    symbol: "arrow.up.circle.fill"
                    symbolSize: 16
                    tint: KivTheme.accent
                    onClicked: _editor.sendToAgent()
                }
            }
        }
    }
    KivDialog {
        id: _deleteDialog

        objectName: "deleteDialog"
        title: "Delete this document?"
        buttons: [
            KivButton {
                objectName: "deleteCancel"
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            },
            KivButton {
                objectName: "deleteConfirm"
                text: "Delete"
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    _deleteDialog.close();
                    _editor.deleteDocument();
                }
            }
        ]

        Text {
            objectName: "deleteMessage"
            horizontalAlignment: Text.AlignLeft
            width: _deleteDialog.availableWidth
            text: _editor.deleteMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: KivTheme.ink
        }
    }
    // Both dialogs are made before the editor is in a window: they are told which one to open
    // over, or Qt's own dialog has nothing to show in and opens nothing.
    FileDialog {
        id: _pdfDialog

        objectName: "pdfDialog"
        parentWindow: root.Window.window
        acceptLabel: "Export"
        fileMode: FileDialog.SaveFile
        nameFilters: ["PDF (*.pdf)"]
        defaultSuffix: "pdf"
        onAccepted: _editor.exportPdf(_pdfDialog.selectedFile)
    }
    FileDialog {
        id: _markdownDialog

        objectName: "markdownDialog"
        parentWindow: root.Window.window
        acceptLabel: "Save"
        fileMode: FileDialog.SaveFile
        nameFilters: ["Markdown (*.md)"]
        defaultSuffix: "md"
        onAccepted: _editor.saveMarkdown(_markdownDialog.selectedFile)
    }
}
