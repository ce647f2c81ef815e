import QtQuick
import QtQuick.Layouts
import CommonUI

// One lifetime tile: a symbol beside the value and the caption under them. `tile` is a map of
// StatsCardContent: a value in parts draws its numbers large and its units small, with the unit word after
// a single bare number; a value without parts draws its text large with the unit word after it.
Rectangle {
    id: card
    objectName: "statsCard"
    required property var tile
    readonly property color valueColor: card.tile.accentValue ? Tokens.brandPrimary : Tokens.textPrimary

    implicitWidth: 160
    implicitHeight: column.implicitHeight + 32
    radius: CornerRadius.card
    color: Tokens.cardBackground

    component LargeValue: Text {
        font.pixelSize: 22
        font.weight: Font.DemiBold
        color: card.valueColor
    }
    component SmallUnit: Text {
        font.pixelSize: 12
        color: Tokens.textSecondary
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 8

        RowLayout {
            spacing: 4
            Symbol {
                name: card.tile.icon
                color: Tokens.textSecondary
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
            }
            RowLayout {
                objectName: "statsValue"
                spacing: card.tile.hasParts ? 0 : 2
                Repeater {
                    model: card.tile.parts
                    Text {
                        required property var modelData
                        Layout.alignment: Qt.AlignBaseline
                        text: modelData.value
                        font.pixelSize: modelData.isUnit ? 12 : 22
                        font.weight: modelData.isUnit ? Font.Normal : Font.DemiBold
                        color: modelData.isUnit ? Tokens.textSecondary : card.valueColor
                    }
                }
                LargeValue {
                    objectName: "statsPlainValue"
                    visible: !card.tile.hasParts
                    Layout.alignment: Qt.AlignBaseline
                    text: card.tile.value
                }
                SmallUnit {
                    objectName: "statsUnit"
                    visible: card.tile.unit !== ""
                    Layout.alignment: Qt.AlignBaseline
                    text: card.tile.unit
                }
            }
        }
        Text {
            objectName: "statsLabel"
            Layout.fillWidth: true
            text: card.tile.label
            font.pixelSize: 12
            color: Tokens.textSecondary
            elide: Text.ElideRight
        }
    }
}
