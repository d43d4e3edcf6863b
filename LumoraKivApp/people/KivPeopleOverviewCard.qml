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

    component Metric: ColumnLayout {
        id: _metric

        required property string value
        required property string label
        required property string detail

        // Equal columns whatever their figures; tops aligned when a narrow column wraps.
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.alignment: Qt.AlignTop
        Layout.leftMargin: 17
        Layout.rightMargin: 17
        spacing: 4

        Text {
            objectName: "peopleMetricValue"
            text: _metric.value
            textFormat: Text.PlainText
            font.pixelSize: 21
            font.weight: Font.DemiBold
            color: KivTheme.ink
        }
        Text {
            Layout.fillWidth: true
            text: _metric.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: KivTheme.ink
        }
        Text {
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
    component Divider: Rectangle {
        implicitWidth: 0.5
        implicitHeight: 48
        color: Qt.rgba(KivTheme.line.r, KivTheme.line.g, KivTheme.line.b, 0.65)
    }

    RowLayout {
        id: _row

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        Metric {
            objectName: "peopleMetric_relationships"
            value: root.model.relationshipCount
            label: "Relationships"
            detail: "Two-way or deliberately saved"
        }
        Divider {}
        Metric {
            objectName: "peopleMetric_touched"
            value: root.model.touchedCount
            label: "Touched \u00b7 30 days"
            detail: root.model.touchedDetail
        }
        Divider {}
        Metric {
            objectName: "peopleMetric_needYou"
            value: root.model.needYouCount
            label: "Need you"
            detail: "Requests and promises open"
        }
        Divider {}
        Metric {
            objectName: "peopleMetric_quiet"
            value: root.model.quietCount
            label: "Quiet \u00b7 30+ days"
            detail: "Established histories"
        }
    }
}
