pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The first-run flow: welcome, access, identity, world and starter lists, one step at a time,
// with the reading ticker at the foot. Every decision is KivOnboardingModel's.
Rectangle {
    id: root

    required property KivAppState appState
    readonly property alias model: _model

    objectName: "onboardingView"
    color: KivTheme.paper

    KivOnboardingModel {
        id: _model

        appState: root.appState
        // Each new step fades in.
        onStepChanged: _fadeIn.restart()
    }
    // Return in a field (or on a control that lets it through) is the step's default button; a
    // focused button takes Return itself.
    Keys.onReturnPressed: _model.defaultAction()
    Keys.onEnterPressed: _model.defaultAction()

    component Title: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 25
        font.bold: true
        color: KivTheme.ink
    }
    // A step on screen puts the focus on its `first` control, so Return and Space act from its
    // first frame on, without a Tab.
    component Step: ColumnLayout {
        id: step

        property Item first: null

        function takeFocus() {
            if (step.visible && step.first)
                step.first.forceActiveFocus(Qt.TabFocusReason);
        }

        Layout.fillWidth: true
        Component.onCompleted: step.takeFocus()
        onVisibleChanged: step.takeFocus()
        onFirstChanged: step.takeFocus()
    }
    component Note: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: KivTheme.mutedInk
    }
    component PlainButton: AbstractButton {
        id: plain

        Accessible.name: plain.text
        Accessible.role: Accessible.Button
        padding: 4
        contentItem: Text {
            text: plain.text
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: KivTheme.mutedInk
            opacity: plain.down ? 0.6 : 1
        }
    }
    component Field: KivTextField {
        id: field

        Layout.fillWidth: true
        Accessible.name: field.placeholderText
        font.pixelSize: 15
        color: KivTheme.ink
        placeholderTextColor: KivTheme.mutedInk
        leftPadding: 12
        rightPadding: 12
        topPadding: 9
        bottomPadding: 9
        background: Rectangle {
            radius: 7
            color: KivTheme.elevated
            border.width: field.activeFocus ? 2 : 1
            border.color: field.activeFocus ? KivTheme.accent : KivTheme.line
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillHeight: true
        }
        // Every step is made once and only the current one shows, so each reads the model by id.
        ColumnLayout {
            id: _steps

            // A layout fills the width by default: the steps keep to one centred column.
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.maximumWidth: 560
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            spacing: 0

            NumberAnimation {
                id: _fadeIn

                target: _steps
                property: "opacity"
                from: 0
                to: 1
                duration: 250
                easing.type: Easing.OutQuad
            }

            Step {
                objectName: "welcomeStep"
                first: _begin
                visible: _model.step === "welcome"
                spacing: 20

                KivSurfacingMark {
                    Layout.alignment: Qt.AlignHCenter
                    size: 84
                    Layout.preferredWidth: 84
                    Layout.preferredHeight: 84
                }
                Text {
                    Layout.fillWidth: true
                    text: "Your work runs through messages.\nOstrel keeps it moving."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 27
                    font.bold: true
                    color: KivTheme.ink
                }
                Note {
                    objectName: "welcomeNote"
                    text: _model.welcomeNote
                    horizontalAlignment: Text.AlignHCenter
                }
                KivButton {
                    id: _begin

                    objectName: "beginButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: "Begin"
                    prominent: true
                    onClicked: _model.begin()
                }
            }
            Step {
                objectName: "accessStep"
                first: _model.offersSettingsPane ? _openSettings : _granted
                visible: _model.step === "access"
                spacing: 16

                KivMark {
                    Layout.alignment: Qt.AlignHCenter
                    size: 56
                    Layout.preferredWidth: 56
                    Layout.preferredHeight: 56
                    waterline: 0.44
                    displacement: 0.08
                    Accessible.ignored: true
                }
                Text {
                    objectName: "accessTitle"
                    Layout.fillWidth: true
                    text: _model.accessTitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 23
                    font.bold: true
                    color: KivTheme.ink
                }
                Note {
                    text: "Ostrel reads your Messages history locally to find open loops, promises, and the people who need you. When you ask it to do AI work, only the selected context needed for that request is privately processed through Ostrel\u2019s relay and model providers."
                    horizontalAlignment: Text.AlignHCenter
                }
                PlainButton {
                    objectName: "privacyLink"
                    Layout.alignment: Qt.AlignHCenter
                    visible: _model.privacyLink.length > 0
                    text: "How Ostrel handles your data"
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    onClicked: _model.openPrivacyPage()
                }
                KivSourcePlaces {
                    objectName: "sourcePlaces"
                    Layout.fillWidth: true
                    visible: !_model.offersSettingsPane
                    places: _model.sourcePlaces
                    instructions: _model.copyInstructions
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 6
                    spacing: 10

                    KivButton {
                        id: _openSettings

                        objectName: "openSystemSettingsButton"
                        visible: _model.offersSettingsPane
                        text: "Open System Settings"
                        prominent: true
                        onClicked: _model.openFullDiskAccessSettings()
                    }
                    KivButton {
                        id: _granted

                        objectName: "grantedButton"
                        text: _model.confirmAccessLabel
                        prominent: !_model.offersSettingsPane
                        onClicked: _model.confirmAccess()
                    }
                }
                Text {
                    objectName: "accessNote"
                    Layout.fillWidth: true
                    visible: _model.showsAccessNote
                    text: _model.accessNote
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 12
                    color: KivTheme.mutedInk
                }
            }
            Step {
                objectName: "identityStep"
                first: _nameField
                visible: _model.step === "identity"
                spacing: 18

                Title {
                    text: "Who's the desk for?"
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 10

                    Field {
                        id: _nameField

                        objectName: "nameField"
                        placeholderText: "Your name"
                        text: _model.name
                        onTextEdited: _model.name = text
                    }
                    Field {
                        objectName: "emailField"
                        placeholderText: "Work email"
                        text: _model.email
                        onTextEdited: _model.email = text
                    }
                }
                KivButton {
                    objectName: "identityContinueButton"
                    text: "Continue"
                    prominent: true
                    enabled: _model.canContinueIdentity
                    onClicked: _model.continueIdentity()
                }
            }
            Step {
                objectName: "worldStep"
                first: _menuButton
                visible: _model.step === "world"
                spacing: 14

                Title {
                    objectName: "worldTitle"
                    text: _model.worldTitle
                }
                AbstractButton {
                    id: _menuButton

                    objectName: "worldMenuButton"
                    Accessible.name: _model.worldMenuLabel
                    Accessible.role: Accessible.ButtonMenu
                    onClicked: _menu.open()
                    contentItem: RowLayout {
                        spacing: 8

                        Text {
                            objectName: "worldMenuLabel"
                            horizontalAlignment: Text.AlignLeft
                            text: _model.worldMenuLabel
                            textFormat: Text.PlainText
                            font.pixelSize: 21
                            font.bold: true
                            color: _model.hasEffectiveWorld ? KivTheme.accent : KivTheme.mutedInk
                        }
                        KivSymbol {
                            name: "chevron.down"
                            pointSize: 11
                            color: KivTheme.mutedInk
                            opacity: 0.7
                            Accessible.ignored: true
                        }
                    }
                    KivMenu {
                        id: _menu

                        objectName: "worldMenu"
                        y: _menuButton.height

                        Repeater {
                            model: _model.worlds

                            KivMenuItem {
                                id: _item

                                required property var modelData

                                objectName: "world_" + _item.modelData.id
                                label: _item.modelData.label
                                onTriggered: _model.pickWorld(_item.modelData.id)
                            }
                        }
                    }
                }
                Text {
                    objectName: "worldExplanation"
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    text: _model.worldExplanation
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: _model.explanationIsSignal ? 13 : 13
                    font.italic: _model.explanationIsSignal
                    color: KivTheme.mutedInk
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 8

                    PlainButton {
                        objectName: "worldSkipButton"
                        text: "Skip"
                        onClicked: _model.finish(false)
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    KivButton {
                        objectName: "worldContinueButton"
                        text: "Continue"
                        prominent: true
                        enabled: _model.hasEffectiveWorld
                        onClicked: _model.continueWorld()
                    }
                }
            }
            Step {
                objectName: "slicesStep"
                first: _createLists
                visible: _model.step === "slices"
                spacing: 16

                Title {
                    text: "Your book, in slices."
                }
                Text {
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    text: "These lists exist the moment you continue \u2014 Ostrel fills and refines them as it reads. Uncheck any that don't live in your messages."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: KivTheme.mutedInk
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    Repeater {
                        model: _model.slices

                        AbstractButton {
                            id: _row

                            required property string name
                            required property string symbol
                            required property string accent
                            required property bool ticked

                            objectName: "slice_" + _row.name
                            Layout.fillWidth: true
                            Accessible.name: _row.name
                            Accessible.role: Accessible.CheckBox
                            Accessible.checked: _row.ticked
                            leftPadding: 14
                            rightPadding: 14
                            topPadding: 11
                            bottomPadding: 11
                            onClicked: _model.toggleSlice(_row.name)
                            background: Rectangle {
                                radius: 12
                                color: KivTheme.surface
                            }
                            contentItem: RowLayout {
                                spacing: 11

                                KivSymbol {
                                    name: _row.ticked ? "checkmark.circle.fill" : "circle"
                                    pointSize: 15
                                    color: _row.ticked ? KivTheme.accent : KivTheme.mutedInk
                                    opacity: _row.ticked ? 1 : 0.5
                                    Accessible.ignored: true
                                }
                                KivSymbol {
                                    Layout.preferredWidth: 20
                                    name: _row.symbol
                                    pointSize: 12
                                    color: KivTheme.groupAccent(_row.accent)
                                    Accessible.ignored: true
                                }
                                Text {
                                    horizontalAlignment: Text.AlignLeft
                                    Layout.fillWidth: true
                                    text: _row.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 14
                                    font.weight: Font.DemiBold
                                    color: KivTheme.ink
                                }
                            }
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true

                    PlainButton {
                        objectName: "slicesSkipButton"
                        text: "Skip"
                        onClicked: _model.finish(false)
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    KivButton {
                        id: _createLists

                        objectName: "createListsButton"
                        text: "Create my lists"
                        prominent: true
                        onClicked: _model.finish(true)
                    }
                }
            }
        }
        Item {
            Layout.fillHeight: true
        }
        Rectangle {
            objectName: "onboardingTicker"
            Layout.fillWidth: true
            implicitHeight: _tickerRow.implicitHeight + 28
            color: KivTheme.surface
            opacity: _model.tickerVisible ? 1 : 0

            RowLayout {
                id: _tickerRow

                anchors.fill: parent
                anchors.leftMargin: 26
                anchors.rightMargin: 26
                spacing: 8
                visible: _model.tickerShowsText

                KivSurfacingMark {
                    size: 15
                    Layout.preferredWidth: 15
                    Layout.preferredHeight: 15
                    visible: _model.tickerVisible
                }
                Text {
                    objectName: "tickerText"
                    horizontalAlignment: Text.AlignLeft
                    Layout.fillWidth: true
                    text: _model.tickerText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: KivTheme.mutedInk

                    onTextChanged: _tickerFade.restart()

                    NumberAnimation on opacity {
                        id: _tickerFade

                        from: 0.4
                        to: 1
                        duration: 400
                        easing.type: Easing.OutQuad
                    }
                }
            }
        }
    }
}
