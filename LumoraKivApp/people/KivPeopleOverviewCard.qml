pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import LumoraKiv

// The four counts above the People list; they ignore the search and the scope.
Rectangle {
    id: root

    required property KivContactsModel model

    objectName: "peopleOverview"
    implicitHeight: _row.implicitHeight + 30
    radius: 11
    color: KivTheme.elevated
    border.width: 0.5
    border.color: Qt.rgba(KivTheme.line.r, KivTheme.line.g, KivTheme.line.b, 0.7)

    // One count under its label; a hairline on its left unless it starts its row.
    component Metric: Item {
        id: _metric

        required property int index
        required property string value
        required property string label
        required property string detail

        // Equal columns whatever their figures; tops aligned when a narrow column wraps.
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        implicitHeight: _column.implicitHeight

        Rectangle {
            visible: _metric.index % _row.columns !== 0
            width: 0.5
            height: Math.min(48, _metric.height)
            anchors.verticalCenter: parent.verticalCenter
            color: Qt.rgba(KivTheme.line.r, KivTheme.line.g, KivTheme.line.b, 0.65)
        }
        ColumnLayout {
            id: _column

            x: 17
            width: _metric.width - 34
            spacing: 4

            Text {
                objectName: "peopleMetricValue"
                horizontalAlignment: Text.AlignLeft
                text: _metric.value
                textFormat: Text.PlainText
                font.pixelSize: 21
                font.weight: Font.DemiBold
                color: KivTheme.ink
            }
            Text {
                objectName: "peopleMetricLabel"
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                text: _metric.label
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: KivTheme.ink
            }
            Text {
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                text: _metric.detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 11
                color: KivTheme.mutedInk
            }
        }
    }

    // Four across; two by two where four columns would cut their labels.
    GridLayout {
        id: _row

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        columns: root.width >= 620 ? 4 : 2
        columnSpacing: 0
        rowSpacing: 16

        Metric {
            objectName: "peopleMetric_relationships"
            index: 0
            value: root.model.relationshipCount
            label: "Relationships"
            detail: "Two-way or deliberately saved"
        }
        Metric {
            objectName: "peopleMetric_touched"
            index: 1
            value: root.model.touchedCount
            label: "Touched \u00b7 30 days"
            detail: root.model.touchedDetail
        }
        Metric {
            objectName: "peopleMetric_needYou"
            index: 2
            value: root.model.needYouCount
            label: "Need you"
            detail: "Requests and promises open"
        }
        Metric {
            objectName: "peopleMetric_quiet"
            index: 3
            value: root.model.quietCount
            label: "Quiet \u00b7 30+ days"
            detail: "Established histories"
        }
    }
}
