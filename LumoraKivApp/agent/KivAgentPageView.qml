pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The Agent tab: the header with History (earlier conversations) and New (a fresh one), and the
// conversation in a centred column at most 820 wide.
Rectangle {
    id: root

    required property KivAppState appState
    readonly property KivAgentConversation conversation: _conversation

    objectName: "agentPage"
    color: KivTheme.paper

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 34
            Layout.rightMargin: 34
            Layout.topMargin: 28
            Layout.bottomMargin: 14
            spacing: 16

            KivPageHeader {
                Layout.alignment: Qt.AlignBottom
                Layout.fillWidth: true
                title: "Ask"
                subtitle: "Work through a relationship, prepare a next move, or search what happened."
            }
            KivButton {
                id: _history

                objectName: "agentHistoryButton"
                Layout.alignment: Qt.AlignBottom
                visible: _conversation.model.history.length > 0
                text: "History"
                font.pixelSize: 11
                padding: 4
                leftPadding: 10
                rightPadding: 10
                KivToolTip {
                    text: "Open an earlier conversation"
                    visible: parent.hovered
                }
                onClicked: _menu.popup(_history, 0, _history.height)

                contentItem: RowLayout {
                    spacing: 5

                    KivSymbol {
                        name: "clock.arrow.circlepath"
                        pointSize: 11
                        color: KivTheme.ink
                    }
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        text: _history.text
                        textFormat: Text.PlainText
                        font: _history.font
                        color: KivTheme.ink
                    }
                }
            }
            KivButton {
                id: _new

                objectName: "agentNewChatButton"
                Layout.alignment: Qt.AlignBottom
                visible: _conversation.model.count > 0
                text: "New"
                font.pixelSize: 11
                padding: 4
                leftPadding: 10
                rightPadding: 10
                KivToolTip {
                    text: "New chat"
                    visible: parent.hovered
                }
                onClicked: _conversation.model.newChat()

                contentItem: RowLayout {
                    spacing: 5

                    KivSymbol {
                        name: "square.and.pencil"
                        pointSize: 11
                        color: KivTheme.ink
                    }
                    Text {
                        horizontalAlignment: Text.AlignLeft
                        text: _new.text
                        textFormat: Text.PlainText
                        font: _new.font
                        color: KivTheme.ink
                    }
                }
            }
        }
        KivAgentConversation {
            id: _conversation

            Layout.alignment: Qt.AlignHCenter
            Layout.fillHeight: true
            Layout.preferredWidth: Math.min(820, root.width)
            Layout.maximumWidth: 820
            appState: root.appState
        }
    }
    KivMenu {
        id: _menu

        objectName: "agentHistoryMenu"
        // Wide enough for a question and its date; the question is cut, never the date.
        width: Math.min(400, Math.max(220, root.width - 68))

        Instantiator {
            model: _conversation.model.history
            onObjectAdded: (index, object) => _menu.insertItem(index, object)
            onObjectRemoved: (index, object) => _menu.removeItem(object)

            delegate: KivMenuItem {
                id: _item

                required property var modelData

                objectName: "agentHistoryItem_" + _item.modelData.id
                label: _item.modelData.label
                leftPadding: 12
                rightPadding: 12
                // Closed first: choosing rebuilds the archive, and with it these items.
                onTriggered: {
                    _menu.close();
                    _conversation.model.openHistory(_item.modelData.id);
                }

                // Titles are the user's questions: never read as markup.
                contentItem: RowLayout {
                    spacing: 10

                    Text {
                        objectName: "agentHistoryTitle"
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                        text: _item.modelData.title
                        textFormat: Text.PlainText
                        font: _item.font
                        color: _item.highlighted ? KivTheme.onAccent : KivTheme.ink
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                    }
                    Text {
                        objectName: "agentHistoryDay"
                        horizontalAlignment: Text.AlignLeft
                        text: _item.modelData.day
                        textFormat: Text.PlainText
                        font: _item.font
                        color: _item.highlighted ? KivTheme.onAccent : KivTheme.mutedInk
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }
    }
}
