pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The sources and channels around the Messages history: WhatsApp, the calendars, the phone
// pairing and, behind its launch flag, the note-to-self thread. The model decides; this lays out.
Column {
    id: root

    required property KivIntegrationsModel integrations

    padding: 20
    spacing: 14

    readonly property real rowWidth: root.width - 2 * root.padding

    onVisibleChanged: visible ? root.integrations.appeared() : root.integrations.disappeared()
    Component.onCompleted: if (visible) root.integrations.appeared()
    Component.onDestruction: root.integrations.disappeared()

    component RowHeader: RowLayout {
        id: _header

        property string title
        property string subtitle
        default property alias trailing: _trailing.data
        property alias icon: _icon.data

        spacing: 12

        Item {
            id: _icon

            implicitWidth: 34
            implicitHeight: 34
        }
        Column {
            Layout.fillWidth: true
            spacing: 2

            Text {
                horizontalAlignment: Text.AlignLeft
                text: _header.title
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: KivTheme.ink
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                width: parent.width
                text: _header.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: KivTheme.mutedInk
            }
        }
        Row {
            id: _trailing

            spacing: 8
        }
    }

    component BodyText: Text {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: KivTheme.mutedInk
    }

    component Warning: Row {
        property alias text: _warningText.text

        spacing: 6

        KivSymbol {
            name: "exclamationmark.triangle"
            pointSize: 11
            color: KivTheme.warm
        }
        Text {
            id: _warningText

            horizontalAlignment: Text.AlignLeft
            width: root.rowWidth - 24
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: KivTheme.warm
        }
    }

    component Divider: Rectangle {
        width: root.rowWidth
        height: 1
        color: KivTheme.line
    }

    // WhatsApp
    Column {
        objectName: "whatsappRow"
        width: root.rowWidth
        spacing: 14

        RowHeader {
            width: parent.width
            title: "WhatsApp"
            subtitle: "Bring your WhatsApp history into the same picture as iMessage."
            icon: Item {
                anchors.fill: parent

                KivWhatsAppLogo {
                    id: _logo

                    objectName: "whatsappLogo"
                    anchors.fill: parent
                    visible: _logo.available
                }
                KivSymbol {
                    objectName: "whatsappFallbackSymbol"
                    anchors.centerIn: parent
                    visible: !_logo.available
                    name: "message.badge.filled.fill"
                    pointSize: 22
                    color: KivTheme.accent
                }
            }

            KivButton {
                objectName: "whatsappButton"
                text: root.integrations.whatsappAction
                onClicked: root.integrations.whatsappActivated()
            }
        }
        KivSetupSteps {
            objectName: "whatsappSteps"
            visible: root.integrations.whatsappRow === "notInstalled"
            width: parent.width
            steps: root.integrations.whatsappSteps
            footnote: root.integrations.whatsappBody

            KivButton {
                objectName: "getWhatsAppButton"
                visible: root.integrations.offersWhatsAppDownload
                text: "Get WhatsApp"
                onClicked: root.integrations.getWhatsApp()
            }
        }
        BodyText {
            objectName: "whatsappBody"
            visible: root.integrations.whatsappRow === "off" || root.integrations.whatsappRow === "on"
            width: parent.width
            text: root.integrations.whatsappBody
        }
        Warning {
            objectName: "whatsappWarning"
            visible: root.integrations.whatsappRow === "failed"
            text: root.integrations.whatsappBody
        }
    }

    Divider {}

    // Calendar
    Column {
        objectName: "calendarRow"
        width: root.rowWidth
        spacing: 14

        RowHeader {
            width: parent.width
            title: "Calendar"
            subtitle: "Let Ostrel find times for you and prep you before meetings."
            icon: KivCalendarTileIcon {
                anchors.centerIn: parent
                size: 34
            }

            KivButton {
                objectName: "calendarConnectButton"
                visible: root.integrations.calendarRow === "off"
                text: "Connect"
                prominent: true
                onClicked: root.integrations.connectCalendar()
            }
            KivButton {
                objectName: "calendarPrivacyButton"
                visible: root.integrations.calendarRow === "denied"
                text: root.integrations.calendarDeniedAction
                onClicked: root.integrations.openCalendarPrivacySettings()
            }
            BusyIndicator {
                objectName: "calendarSpinner"
                visible: root.integrations.calendarRow === "noAccounts"
                running: visible
                implicitWidth: 18
                implicitHeight: 18
                Accessible.name: "Looking for calendars"
            }
            KivButton {
                objectName: "calendarOptionsButton"
                visible: root.integrations.calendarRow === "connected"
                text: "Options"
                onClicked: _options.open()

                KivPopup {
                    id: _options

                    objectName: "calendarOptions"
                    y: parent.height + 4
                    padding: 10

                    Column {
                        spacing: 4

                        Repeater {
                            model: root.integrations.calendarSections

                            delegate: Column {
                                id: _section

                                required property var modelData

                                spacing: 2

                                Text {
                                    horizontalAlignment: Text.AlignLeft
                                    text: _section.modelData.source
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11
                                    font.weight: Font.DemiBold
                                    color: KivTheme.mutedInk
                                }
                                Repeater {
                                    model: _section.modelData.choices

                                    delegate: AbstractButton {
                                        id: _entry

                                        required property var modelData

                                        objectName: "calendarChoice"
                                        implicitWidth: _entryRow.implicitWidth
                                        implicitHeight: 22
                                        Accessible.name: _entry.modelData.title
                                        Accessible.role: Accessible.CheckBox
                                        Accessible.checked: _entry.modelData.isOn
                                        onClicked: root.integrations.setCalendar(_entry.modelData.id,
                                                                                 !_entry.modelData.isOn)

                                        contentItem: Row {
                                            id: _entryRow

                                            spacing: 6

                                            KivSymbol {
                                                anchors.verticalCenter: parent.verticalCenter
                                                name: "checkmark"
                                                pointSize: 11
                                                color: KivTheme.accent
                                                opacity: _entry.modelData.isOn ? 1 : 0
                                            }
                                            Text {
                                                horizontalAlignment: Text.AlignLeft
                                                anchors.verticalCenter: parent.verticalCenter
                                                text: _entry.modelData.title
                                                textFormat: Text.PlainText
                                                font.pixelSize: 13
                                                color: KivTheme.ink
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
            KivButton {
                objectName: "calendarDisconnectButton"
                visible: root.integrations.calendarRow === "connected"
                text: "Disconnect"
                onClicked: root.integrations.disconnectCalendar()
            }
        }
        BodyText {
            objectName: "calendarOffBody"
            visible: root.integrations.calendarRow === "off"
            width: parent.width
            text: root.integrations.calendarOffBody
        }
        KivSetupSteps {
            objectName: "calendarDeniedSteps"
            visible: root.integrations.calendarRow === "denied"
            width: parent.width
            steps: root.integrations.calendarDeniedSteps

            KivButton {
                objectName: "calendarDeniedStepButton"
                visible: root.integrations.calendarDeniedStepAction.length > 0
                text: root.integrations.calendarDeniedStepAction
                onClicked: root.integrations.openCalendarPrivacySettings()
            }
        }
        KivSetupSteps {
            objectName: "calendarNoAccountsSteps"
            visible: root.integrations.calendarRow === "noAccounts"
            width: parent.width
            steps: root.integrations.calendarNoAccountsSteps

            KivButton {
                objectName: "calendarNoAccountsButton"
                text: root.integrations.calendarNoAccountsAction
                onClicked: root.integrations.openInternetAccounts()
            }
        }
        BodyText {
            objectName: "connectedCaption"
            visible: root.integrations.calendarRow === "connected"
            width: parent.width
            text: root.integrations.connectedCaption
        }
    }

    Divider {}

    KivTextAgentRow {
        objectName: "textAgentRow"
        width: root.rowWidth
        integrations: root.integrations
    }

    Divider {
        visible: root.integrations.showsPhoneRow
    }

    // The note-to-self thread
    Column {
        objectName: "phoneChannelRow"
        visible: root.integrations.showsPhoneRow
        width: root.rowWidth
        spacing: 14

        RowHeader {
            width: parent.width
            title: "Your phone"
            subtitle: "The agent talks to you in your own Note-to-Self thread. It never texts anyone else without your explicit approval."
            icon: KivSymbol {
                anchors.centerIn: parent
                name: "iphone.gen3"
                pointSize: 22
                color: KivTheme.accent
            }

            KivButton {
                objectName: "phoneChannelButton"
                text: root.integrations.phoneAction
                onClicked: root.integrations.phoneActivated()
            }
        }
        KivSetupSteps {
            visible: root.integrations.phoneBody === ""
            width: parent.width
            steps: ["In Messages on your iPhone, send yourself two quick texts (search your own name or number).", "Wait a moment for Ostrel to notice, then press Check again."]
        }
        BodyText {
            objectName: "phoneChannelBody"
            visible: root.integrations.phoneBody !== ""
            width: parent.width
            text: root.integrations.phoneBody
        }
    }
}
