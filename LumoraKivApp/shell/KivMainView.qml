pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The ready window: the sidebar with its five pages, the status line and Settings, and the
// content column with the page of the tab or the open detail.
SplitView {
    id: root

    required property KivAppState appState

    signal settingsRequested

    objectName: "mainView"
    orientation: Qt.Horizontal
    // The split view lays its panes out left to right even when mirrored: there the page is put
    // first so the sidebar stands at the right. The tab order keeps the sidebar first.
    LayoutMirroring.onEnabledChanged: _private.order()
    Component.onCompleted: _private.order()

    KivShellModel {
        id: _shell
        appState: root.appState
    }
    handle: Rectangle {
        implicitWidth: 1
        color: KivTheme.line
    }

    Rectangle {
        id: _sidebar

        objectName: "sidebar"
        SplitView.minimumWidth: 184
        SplitView.preferredWidth: 196
        SplitView.maximumWidth: 212
        color: Qt.rgba(KivTheme.surface.r, KivTheme.surface.g, KivTheme.surface.b, 0.64)

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            RowLayout {
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 16
                Layout.bottomMargin: 22
                spacing: 10

                KivMark {
                    size: 25
                    width: 25
                    height: 25
                    waterline: 0.44
                    displacement: 0.08
                    Accessible.ignored: true
                }
                Text {
                    horizontalAlignment: Text.AlignLeft
                    text: "Ostrel"
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    font.letterSpacing: -0.1
                    color: KivTheme.ink
                }
            }
            KivSidebarButton {
                objectName: "tabButton_desk"
                Layout.fillWidth: true
                title: "Today"
                symbol: "circle.inset.filled"
                count: _shell.badgeCount
                selected: root.appState.tab === "desk"
                onClicked: _shell.selectTab("desk")
            }
            KivSidebarButton {
                objectName: "tabButton_contacts"
                Layout.fillWidth: true
                title: "People"
                symbol: "person.2"
                selected: root.appState.tab === "contacts"
                onClicked: _shell.selectTab("contacts")
            }
            KivSidebarButton {
                objectName: "tabButton_agent"
                Layout.fillWidth: true
                title: "Ask"
                brandIcon: true
                selected: root.appState.tab === "agent"
                onClicked: _shell.selectTab("agent")
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 22
                Layout.bottomMargin: 8
                text: "Library"
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: KivTheme.mutedInk
            }
            KivSidebarButton {
                objectName: "tabButton_relationships"
                Layout.fillWidth: true
                title: "Lists"
                symbol: "rectangle.stack"
                selected: root.appState.tab === "relationships"
                onClicked: _shell.selectTab("relationships")
            }
            KivSidebarButton {
                objectName: "tabButton_documents"
                Layout.fillWidth: true
                title: "Documents"
                symbol: "doc.text"
                selected: root.appState.tab === "documents"
                onClicked: _shell.selectTab("documents")
            }
            Item {
                Layout.fillHeight: true
            }
            ColumnLayout {
                Layout.margins: 14
                Layout.fillWidth: true
                spacing: 8

                RowLayout {
                    objectName: "statusLine"
                    visible: _shell.statusText.length > 0
                    spacing: 7

                    BusyIndicator {
                        visible: _shell.statusSymbol.length === 0
                        running: visible
                        implicitWidth: 12
                        implicitHeight: 12
                        Accessible.name: "Refreshing"
                    }
                    KivSymbol {
                        visible: _shell.statusSymbol.length > 0
                        name: _shell.statusSymbol
                        pointSize: 12
                        color: KivTheme.mutedInk
                    }
                    Text {
                        objectName: "statusText"
                        horizontalAlignment: Text.AlignLeft
                        text: _shell.statusText
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: KivTheme.mutedInk
                    }
                }
                Text {
                    objectName: "sampleNote"
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: _shell.sampleNote
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: KivTheme.mutedInk
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                AbstractButton {
                    objectName: "settingsButton"
                    Layout.topMargin: 2
                    Accessible.name: "Settings"
                    onClicked: root.settingsRequested()

                    contentItem: RowLayout {
                        spacing: 7

                        KivSymbol {
                            name: "gearshape"
                            pointSize: 12
                            color: KivTheme.mutedInk
                        }
                        Text {
                            horizontalAlignment: Text.AlignLeft
                            text: "Settings"
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: KivTheme.mutedInk
                        }
                    }
                }
            }
        }
    }
    Rectangle {
        objectName: "contentColumn"
        SplitView.fillWidth: true
        color: KivTheme.paper

        KivDeskView {
            anchors.fill: parent
            visible: root.appState.tab === "desk" && root.appState.detailKind === ""
            appState: root.appState
        }
        KivPageHeader {
            objectName: "pageHeader"
            visible: root.appState.tab !== "desk" && root.appState.detailKind === ""
            x: 32
            y: 28
            width: parent.width - 64
            title: _private.pageTitle
        }
        KivRelationshipsWorkspaceView {
            anchors.fill: parent
            visible: root.appState.tab === "relationships" && root.appState.detailKind === ""
            appState: root.appState
        }
        KivContactsView {
            anchors.fill: parent
            visible: root.appState.tab === "contacts" && root.appState.detailKind === ""
            appState: root.appState
        }
        KivAgentPageView {
            anchors.fill: parent
            visible: root.appState.tab === "agent" && root.appState.detailKind === ""
            appState: root.appState
        }
        KivDocumentsView {
            anchors.fill: parent
            visible: root.appState.tab === "documents" && root.appState.detailKind === ""
            appState: root.appState
        }
        KivDetailHost {
            anchors.fill: parent
            visible: root.appState.detailKind !== ""
            appState: root.appState
        }
        KivIconButton {
            objectName: "refreshButton"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 10
            implicitWidth: 36
            implicitHeight: 36
            visible: !root.appState.isDemoFilmMode
            enabled: !root.appState.isRefreshing
            help: "Refresh from Messages"
            symbol: "arrow.clockwise"
            symbolSize: 16
            onClicked: _shell.refresh()
        }
        KivDialog {
            id: _documentError

            objectName: "documentErrorAlert"
            title: root.appState.documentErrorTitle
            visible: root.appState.documentError.length > 0
            standardButtons: Dialog.Ok
            onClosed: _shell.dismissDocumentError()

            Column {
                spacing: 12

                Text {
                    objectName: "documentErrorText"
                    horizontalAlignment: Text.AlignLeft
                    text: root.appState.documentError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    width: _documentError.availableWidth
                    color: KivTheme.ink
                }
                // A refused save keeps the change; this tries every store holding one again.
                KivButton {
                    objectName: "saveDocumentAgainButton"
                    visible: root.appState.hasUnsavedChanges
                    text: "Save again"
                    prominent: true
                    onClicked: root.appState.saveUnsavedChanges()
                }
            }
        }
    }
    QtObject {
        id: _private

        readonly property var titles: ({
                "desk": "Today",
                "contacts": "People",
                "agent": "Ask",
                "relationships": "Lists",
                "documents": "Documents"
            })
        readonly property string pageTitle: _private.titles[root.appState.tab] ?? ""

        function order() {
            const sidebarFirst = root.itemAt(0) === _sidebar;
            if (root.LayoutMirroring.enabled === sidebarFirst)
                root.moveItem(sidebarFirst ? 0 : 1, sidebarFirst ? 1 : 0);
        }
    }
}
