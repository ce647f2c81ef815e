import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// One day of dictation: the day between its chevrons and its totals, then the bars of its hours (0 to 23,
// labelled at 0, 6, 12, 18 and 23) or a note that the day holds nothing. `card` is a
// DailyUsageChartCardViewModel.
Rectangle {
    id: root
    objectName: "dailyUsageChartCard"
    required property var card

    readonly property color quaternary: Qt.rgba(Tokens.textPrimary.r, Tokens.textPrimary.g, Tokens.textPrimary.b, 0.18)

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 32
    radius: CornerRadius.card
    color: Tokens.cardBackground

    component Chevron: AbstractButton {
        id: chevron
        property string symbol
        implicitWidth: 22
        implicitHeight: 22
        hoverEnabled: true
        contentItem: Item {
            Symbol {
                anchors.centerIn: parent
                width: 11
                height: 11
                name: chevron.symbol
                color: chevron.enabled ? Tokens.textPrimary : root.quaternary
            }
        }
        background: Item {}
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 8

        RowLayout {
            objectName: "chartHeader"
            Layout.fillWidth: true
            spacing: 4
            Chevron {
                objectName: "previousDayButton"
                symbol: "chevron.left"
                Accessible.name: root.card.previousDayName
                enabled: root.card.canGoBack
                onClicked: root.card.previousDay()
            }
            Text {
                objectName: "dayLabel"
                Layout.preferredWidth: 84
                text: root.card.dateLabel
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Tokens.textPrimary
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 11
                maximumLineCount: 1
            }
            Chevron {
                objectName: "nextDayButton"
                symbol: "chevron.right"
                Accessible.name: root.card.nextDayName
                enabled: root.card.canGoForward
                onClicked: root.card.nextDay()
            }
            Item { Layout.fillWidth: true }
            RowLayout {
                objectName: "dailyTotals"
                visible: root.card.showsTotals
                spacing: 8
                RowLayout {
                    spacing: 3
                    Text {
                        objectName: "totalValue"
                        Layout.alignment: Qt.AlignBaseline
                        text: root.card.totalValue
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: Tokens.textPrimary
                    }
                    Text {
                        objectName: "totalUnit"
                        Layout.alignment: Qt.AlignBaseline
                        text: root.card.totalUnit
                        font.pixelSize: 12
                        color: Tokens.textSecondary
                    }
                }
                Rectangle {
                    Layout.preferredWidth: 1
                    Layout.preferredHeight: 14
                    color: Tokens.separator
                }
                RowLayout {
                    objectName: "wordTotal"
                    spacing: 2
                    Repeater {
                        model: root.card.wordParts
                        Text {
                            required property var modelData
                            Layout.alignment: Qt.AlignBaseline
                            text: modelData.value
                            font.pixelSize: modelData.isUnit ? 12 : 18
                            font.weight: modelData.isUnit ? Font.Normal : Font.DemiBold
                            color: modelData.isUnit ? Tokens.textSecondary : Tokens.textPrimary
                        }
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 120

            HourlyBarChart {
                anchors.fill: parent
                visible: root.card.showsChart
                card: root.card
            }

            RowLayout {
                objectName: "chartEmptyState"
                anchors.fill: parent
                visible: !root.card.showsChart
                Item { Layout.fillWidth: true }
                ColumnLayout {
                    spacing: 4
                    Symbol {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 20
                        name: "waveform"
                        color: Tokens.textTertiary
                    }
                    Text {
                        objectName: "emptyText"
                        Layout.alignment: Qt.AlignHCenter
                        text: root.card.emptyText
                        font.pixelSize: 12
                        color: Tokens.textSecondary
                    }
                }
                Item { Layout.fillWidth: true }
            }
        }
    }
}
