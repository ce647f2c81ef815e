import QtQuick
import QtQuick.Layouts
import CommonUI

// One lifetime tile: a symbol beside the value (numbers large, units small, a unit word after a single
// bare number) and the caption under them. `tile` is a map of StatsCardContent.
Rectangle {
    id: card
    objectName: "statsCard"
    required property var tile

    implicitWidth: 160
    implicitHeight: column.implicitHeight + 32
    radius: CornerRadius.card
    color: Tokens.cardBackground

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
                spacing: 2
                Repeater {
                    model: card.tile.parts
                    Text {
                        required property var modelData
                        Layout.alignment: Qt.AlignBaseline
                        text: modelData.value
                        font.pixelSize: modelData.isUnit ? 12 : 22
                        font.weight: modelData.isUnit ? Font.Normal : Font.DemiBold
                        color: modelData.isUnit ? Tokens.textSecondary
                                                : card.tile.accentValue ? Tokens.brandPrimary : Tokens.textPrimary
                    }
                }
                Text {
                    objectName: "statsUnit"
                    visible: card.tile.unit !== ""
                    Layout.alignment: Qt.AlignBaseline
                    text: card.tile.unit
                    font.pixelSize: 12
                    color: Tokens.textSecondary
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
