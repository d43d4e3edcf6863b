// Not bound: Qt 6.4's Loader refuses to create a bound component ("outside its creation
// context"), and each sheet is loaded afresh for every presentation.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import LumoraKiv

// The Lists page: the header, the strips that ask for a decision, the live views, the saved
// views, the user's groups and the people on no list yet, and the sheets the page presents.
// Every figure and action comes from KivWorkspaceModel, which reads the state only while the page
// is shown.
Rectangle {
    id: root

    required property KivAppState appState

    objectName: "relationshipsWorkspace"
    color: KivTheme.paper

    KivWorkspaceModel {
        id: _model
        objectName: "workspaceModel"
        appState: root.visible ? root.appState : null
    }

    component SectionHeader: RowLayout {
        id: _header

        required property string title
        required property string detail

        Layout.fillWidth: true

        Text {
            horizontalAlignment: Text.AlignLeft
            text: _header.title
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: KivTheme.ink
        }
        Item {
            Layout.fillWidth: true
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            text: _header.detail
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: KivTheme.mutedInk
        }
    }
    component SymbolDisc: Rectangle {
        id: _disc

        property string symbol
        property color tint: KivTheme.accent
        property real symbolSize: 17
        property real fillOpacity: 0.1

        Layout.preferredWidth: _disc.width
        Layout.preferredHeight: _disc.height
        width: 38
        height: 38
        radius: width / 2
        color: Qt.rgba(_disc.tint.r, _disc.tint.g, _disc.tint.b, _disc.fillOpacity)

        KivSymbol {
            anchors.centerIn: parent
            name: _disc.symbol
            pointSize: _disc.symbolSize
            color: _disc.tint
        }
    }
    component TwoLines: ColumnLayout {
        id: _lines

        required property string title
        required property string detail
        property color titleColor: KivTheme.ink

        Layout.fillWidth: true
        spacing: 3

        Text {
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            text: _lines.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: _lines.titleColor
        }
        Text {
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            text: _lines.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: KivTheme.mutedInk
        }
    }
    // The full-width rows of the manual list and the ask-the-agent card.
    component WideRow: AbstractButton {
        id: _wide

        Layout.fillWidth: true
        padding: 14
        implicitHeight: Math.max(66, implicitContentHeight + topPadding + bottomPadding)
        background: Rectangle {
            radius: 12
            color: KivTheme.elevated
        }
    }

    // Where a card's context menu opens (right click or the menu key): the page's one card menu,
    // pointed at the card. Declared inside a card, it covers the whole card.
    component CardMenu: Item {
        id: _cardMenu

        required property Item card
        required property string kind
        required property string cardID

        function openAtCard() {
            _menu.show(_cardMenu.kind, _cardMenu.cardID);
            _menu.popup(_cardMenu.card, 14, _cardMenu.card.height / 2);
        }

        parent: _cardMenu.card
        anchors.fill: parent

        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: {
                _menu.show(_cardMenu.kind, _cardMenu.cardID);
                _menu.popup();
            }
        }
    }

    // One list of the group cards, however many lists there are, making only the cards in sight:
    // the sections above the cards are its header, those below its footer.
    ListView {
        id: _flick

        readonly property real columnWidth: Math.max(0, Math.min(1020, _flick.width - 76))
        property bool atTop: true

        objectName: "workspaceScroll"
        anchors.fill: parent
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        spacing: 8
        model: _model.groupCards
        // The header grows as its sections fill in after the view was placed; a view at its top
        // stays there instead of keeping the old offset.
        onContentYChanged: atTop = contentY <= originY + 1
        onOriginYChanged: if (atTop) contentY = originY
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }

        header: Item {
            width: _flick.width
            // The page's top margin above, the cards' spacing below.
            height: _column.implicitHeight + 40

            ColumnLayout {
                id: _column

                width: _flick.columnWidth
                x: (_flick.width - width) / 2
                y: 32
                spacing: 24

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 20

                    // The header gives way (its subtitle wraps) so a narrow window keeps the buttons
                    // and the cards below within the page.
                    KivPageHeader {
                        objectName: "listsHeader"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignBottom
                        title: "Lists"
                        subtitle: "Saved perspectives on your relationships\u2014not another database to maintain."
                    }
                    // At the subtitle's height, clear of the refresh button in the corner.
                    KivButton {
                        objectName: "draftTypesButton"
                        Layout.alignment: Qt.AlignBottom
                        text: "Draft types"
                        onClicked: _model.draftTypes()
                    }
                    KivButton {
                        objectName: "newListButton"
                        Layout.alignment: Qt.AlignBottom
                        text: "New list"
                        leftPadding: 30
                        onClicked: _model.showingNewGroup = true

                        KivSymbol {
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            name: "plus"
                            pointSize: 12
                            color: KivTheme.ink
                        }
                    }
                }
                Rectangle {
                    objectName: "starterNotice"
                    Layout.fillWidth: true
                    visible: _model.isFillingStarterLists
                    implicitHeight: _notice.implicitHeight + 20
                    radius: 12
                    color: Qt.rgba(KivTheme.accent.r, KivTheme.accent.g, KivTheme.accent.b, 0.07)

                    RowLayout {
                        id: _notice
                        anchors.fill: parent
                        anchors.leftMargin: 14
                        anchors.rightMargin: 14
                        spacing: 10

                        KivBreathingMark {
                            size: 16
                            Layout.preferredWidth: 16
                            Layout.preferredHeight: 16
                        }
                        Text {
                            objectName: "starterNoticeText"
                            horizontalAlignment: Text.AlignLeft
                            Layout.fillWidth: true
                            text: _model.starterNotice
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: KivTheme.mutedInk
                        }
                    }
                }
                Rectangle {
                    objectName: "suggestionBanner"
                    Layout.fillWidth: true
                    visible: _model.showsSuggestionBanner
                    implicitHeight: _banner.implicitHeight + 32
                    radius: 12
                    color: Qt.rgba(KivTheme.accent.r, KivTheme.accent.g, KivTheme.accent.b, 0.07)

                    RowLayout {
                        id: _banner
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 14

                        SymbolDisc {
                            symbol: "wand.and.stars"
                        }
                        TwoLines {
                            objectName: "suggestionTitle"
                            title: _model.suggestionTitle
                            detail: "Review the suggested relationship type and the words that led to it."
                        }
                        KivButton {
                            objectName: "reviewSuggestionsButton"
                            text: "Review suggestions"
                            onClicked: _model.showingSuggestions = true
                        }
                    }
                }
                ColumnLayout {
                    objectName: "mergeStrip"
                    Layout.fillWidth: true
                    visible: _model.mergeRows.count > 0
                    spacing: 10

                    Repeater {
                        model: _model.mergeRows

                        Rectangle {
                            id: _mergeRow

                            required property var card
                            required property int index

                            objectName: "mergeRow_" + index
                            Layout.fillWidth: true
                            implicitHeight: _mergeContent.implicitHeight + 32
                            radius: 12
                            color: Qt.rgba(KivTheme.accent.r, KivTheme.accent.g, KivTheme.accent.b, 0.07)

                            RowLayout {
                                id: _mergeContent
                                anchors.fill: parent
                                anchors.margins: 16
                                spacing: 14

                                SymbolDisc {
                                    symbol: "person.crop.circle.badge.questionmark"
                                }
                                TwoLines {
                                    objectName: "mergeTitle_" + _mergeRow.index
                                    title: _mergeRow.card.title
                                    detail: _mergeRow.card.detail
                                }
                                KivButton {
                                    objectName: "notSameButton_" + _mergeRow.index
                                    text: "Not the same"
                                    onClicked: _model.dismissMerge(_mergeRow.card.id)
                                }
                                KivButton {
                                    objectName: "mergeButton_" + _mergeRow.index
                                    text: "Merge"
                                    prominent: true
                                    onClicked: _model.acceptMerge(_mergeRow.card.id)
                                }
                            }
                        }
                    }
                }
                ColumnLayout {
                    objectName: "liveViews"
                    Layout.fillWidth: true
                    spacing: 8

                    SectionHeader {
                        title: "Live views"
                        detail: "Built from what is true right now"
                    }
                    Repeater {
                        model: _model.liveCards

                        KivSystemListCard {
                            required property int index

                            objectName: "liveCard_" + index
                            Layout.fillWidth: true
                            onClicked: _model.openPeopleView(card.filter)
                        }
                    }
                }
                ColumnLayout {
                    objectName: "savedViews"
                    Layout.fillWidth: true
                    spacing: 8

                    SectionHeader {
                        title: "Saved views"
                        detail: "Questions that remain useful"
                    }
                    WideRow {
                        objectName: "askAgentCard"
                        Accessible.name: "Describe a list"
                        onClicked: _model.showingListCreator = true

                        contentItem: RowLayout {
                            spacing: 14

                            // Centred where the cards' larger disc sits; the titles line up too.
                            SymbolDisc {
                                Layout.leftMargin: 2
                                width: 34
                                height: 34
                                symbol: "plus"
                                symbolSize: 13
                            }
                            TwoLines {
                                title: "Describe a list"
                                detail: "For example: \u201CFounders I should reconnect with this month.\u201D"
                            }
                            Text {
                                horizontalAlignment: Text.AlignLeft
                                text: "Create with Ostrel"
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                                color: KivTheme.accent
                            }
                            KivSymbol {
                                name: "chevron.right"
                                pointSize: 10
                                color: KivTheme.mutedInk
                            }
                        }
                    }
                    Repeater {
                        model: _model.savedListCards

                        KivSmartListCard {
                            id: _listCard

                            objectName: "smartListCard_" + card.id
                            Layout.fillWidth: true
                            onClicked: _model.openSmartList(card.id)
                            Keys.onMenuPressed: _listMenu.openAtCard()

                            CardMenu {
                                id: _listMenu
                                card: _listCard
                                kind: "smartList"
                                cardID: _listCard.card.id
                            }
                        }
                    }
                }
                SectionHeader {
                    objectName: "yourLists"
                    title: "Your lists"
                    detail: "People you deliberately keep together"
                }
            }
        }
        delegate: KivRelationshipGroupCard {
            id: _groupCard

            objectName: "groupCard_" + card.id
            x: (_flick.width - width) / 2
            width: _flick.columnWidth
            workspace: _model
            onClicked: _model.openGroup(card.id)
            Keys.onMenuPressed: _groupMenu.openAtCard()

            CardMenu {
                id: _groupMenu
                card: _groupCard
                kind: "group"
                cardID: _groupCard.card.id
            }
        }
        footer: Item {
            width: _flick.width
            // The page's bottom margin below.
            height: _bottom.implicitHeight + 32

            ColumnLayout {
                id: _bottom

                width: _flick.columnWidth
                x: (_flick.width - width) / 2
                spacing: 0

                WideRow {
                    objectName: "manualListRow"
                    Layout.topMargin: _model.groupCards.count > 0 ? 8 : 0
                    visible: _model.showsManualRow
                    Accessible.name: "Create a list by hand"
                    onClicked: _model.showingNewGroup = true

                    contentItem: RowLayout {
                        spacing: 14

                        // Centred where the cards' larger disc sits; the titles line up too.
                        SymbolDisc {
                            Layout.leftMargin: 2
                            width: 34
                            height: 34
                            symbol: "plus"
                            symbolSize: 13
                            tint: KivTheme.mutedInk
                            fillOpacity: 0
                            color: KivTheme.surface
                        }
                        TwoLines {
                            title: "Create a list by hand"
                            detail: "Name it, then add the people who belong together."
                        }
                        KivSymbol {
                            name: "chevron.right"
                            pointSize: 10
                            color: KivTheme.mutedInk
                        }
                    }
                }
                ColumnLayout {
                    objectName: "unsortedSection"
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    visible: _model.ungroupedChips.count > 0
                    spacing: 10

                    SectionHeader {
                        title: "Not on a list yet"
                        detail: "Drag anyone onto a list"
                    }
                    // A new user has nearly everyone here: only the chips in sight are made.
                    ListView {
                        objectName: "unsortedStrip"
                        Layout.fillWidth: true
                        // A chip's height: the 28-point monogram with 8 above and below.
                        implicitHeight: 44
                        orientation: ListView.Horizontal
                        spacing: 9
                        boundsBehavior: Flickable.StopAtBounds
                        clip: true
                        reuseItems: true
                        model: _model.ungroupedChips

                        delegate: Rectangle {
                            id: _chip

                            required property string handleID
                            required property string name
                            required property string accessibleName

                            objectName: "unsortedChip_" + handleID
                            implicitWidth: _chipRow.implicitWidth + 20
                            implicitHeight: _chipRow.implicitHeight + 16
                            radius: 10
                            color: KivTheme.surface
                            Accessible.role: Accessible.Graphic
                            Accessible.name: _chip.accessibleName
                            Drag.dragType: Drag.Automatic
                            Drag.supportedActions: Qt.CopyAction | Qt.MoveAction
                            Drag.mimeData: ({
                                    "text/plain": _chip.handleID
                                })
                            Drag.active: _chipDrag.active
                            // A chip waiting for reuse is out of sight, and out of reach of assistive tools.
                            ListView.onPooled: _chip.visible = false
                            ListView.onReused: _chip.visible = true

                            DragHandler {
                                id: _chipDrag
                                target: null
                            }
                            Row {
                                id: _chipRow
                                anchors.centerIn: parent
                                spacing: 8

                                KivContactMonogram {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: _chip.name
                                    size: 28
                                }
                                Text {
                                    horizontalAlignment: Text.AlignLeft
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: _chip.name
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: KivTheme.ink
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The cards' one context menu, with its one item, which opens the card's sheet.
    KivMenu {
        id: _menu

        property string kind // "group" or "smartList"
        property string cardID

        function show(kind: string, cardID: string) {
            _menu.kind = kind;
            _menu.cardID = cardID;
        }

        objectName: _menu.kind + "Menu_" + _menu.cardID

        KivMenuItem {
            objectName: _menu.objectName + "_open"
            label: _menu.kind === "group" ? "Edit group\u2026" : "Show matches\u2026"
            onTriggered: {
                if (_menu.kind === "group")
                    _model.selectedGroupID = _menu.cardID;
                else
                    _model.selectedSmartListID = _menu.cardID;
            }
        }
    }

    // The page's sheets, each presented while its flag is set.
    component Sheet: KivSheet {
        id: _sheet

        signal cancelled

        // Escape closes a sheet whose content leaves Escape to it; the page being hidden does not
        // cancel one.
        onClosed: {
            if (root.visible)
                _sheet.cancelled();
        }
    }
    Sheet {
        objectName: "groupingOnboardingSheet"
        visible: root.visible && _model.showingSuggestions
        onCancelled: _model.showingSuggestions = false

        contentItem: Loader {
            focus: true
            active: _model.showingSuggestions
            sourceComponent: KivGroupingOnboardingView {
                appState: root.appState
                onDismissed: _model.showingSuggestions = false
            }
        }
    }
    Sheet {
        objectName: "newGroupSheet"
        visible: root.visible && _model.showingNewGroup
        onCancelled: _model.showingNewGroup = false

        contentItem: Loader {
            focus: true
            active: _model.showingNewGroup
            sourceComponent: KivNewGroupEditor {
                appState: root.appState
                onDismissed: _model.showingNewGroup = false
            }
        }
    }
    Sheet {
        objectName: "listCreatorSheet"
        visible: root.visible && _model.showingListCreator
        onCancelled: _model.showingListCreator = false

        contentItem: Loader {
            focus: true
            active: _model.showingListCreator
            sourceComponent: KivSmartListCreatorSheet {
                appState: root.appState
                onDismissed: _model.showingListCreator = false
            }
        }
    }
    Sheet {
        objectName: "typeProposalsPopup"
        visible: root.visible && _model.showingTypeProposals
        onCancelled: _model.showingTypeProposals = false

        contentItem: Loader {
            focus: true
            active: _model.showingTypeProposals
            sourceComponent: KivTypeProposalsSheet {
                appState: root.appState
                onDismissed: _model.showingTypeProposals = false
            }
        }
    }
    Sheet {
        objectName: "groupDetailPopup"
        visible: root.visible && _model.selectedGroupID.length > 0
        onCancelled: _model.selectedGroupID = ""

        contentItem: Loader {
            focus: true
            active: _model.selectedGroupID.length > 0
            sourceComponent: KivRelationshipGroupDetailView {
                appState: root.appState
                groupID: _model.selectedGroupID
                onDismissed: _model.selectedGroupID = ""
            }
        }
    }
    Sheet {
        objectName: "smartListDetailPopup"
        visible: root.visible && _model.selectedSmartListID.length > 0
        onCancelled: _model.selectedSmartListID = ""

        contentItem: Loader {
            focus: true
            active: _model.selectedSmartListID.length > 0
            sourceComponent: KivSmartListDetailView {
                appState: root.appState
                listID: _model.selectedSmartListID
                onDismissed: _model.selectedSmartListID = ""
            }
        }
    }
}
