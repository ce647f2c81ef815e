import QtQuick
import QtQuick.Layouts
import CommonUI

// The usage card (a UsageStatsSummary): two cards that split the lifetime totals into plain dictation and
// the other modes, then the row of the total words. Nothing on it can be pressed.
ColumnLayout {
    id: root
    objectName: "usageStatsSectionContent"
    required property var settings
    readonly property var usage: settings.usage

    spacing: 0

    component Surface: Rectangle {
        radius: 8
        color: Tokens.cardBackground
        border.width: 0.5
        border.color: Tokens.separator
    }

    component ModeCard: Surface {
        id: card
        required property string icon
        required property string title
        required property string words
        required property string count
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        implicitHeight: stack.implicitHeight + 28
        ColumnLayout {
            id: stack
            anchors.centerIn: parent
            spacing: 8
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 4
                Symbol {
                    name: card.icon
                    color: Tokens.textSecondary
                    Layout.preferredWidth: 12
                    Layout.preferredHeight: 12
                }
                Text {
                    text: card.title
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Tokens.textSecondary
                }
            }
            Text {
                objectName: "usageWords"
                Layout.alignment: Qt.AlignHCenter
                text: card.words
                font.pixelSize: 20
                font.bold: true
                color: Tokens.textPrimary
            }
            Text {
                objectName: "usageCount"
                Layout.alignment: Qt.AlignHCenter
                text: card.count
                font.pixelSize: 12
                color: Tokens.textTertiary
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        ModeCard {
            objectName: "dictationCard"
            icon: "mic"
            title: root.settings.text("settings.usage.dictation")
            words: root.usage.dictationWords
            count: root.usage.dictationCount
        }
        ModeCard {
            objectName: "editCard"
            icon: "pencil.line"
            title: root.settings.text("settings.usage.edit")
            words: root.usage.editWords
            count: root.usage.editCount
        }
    }
    Surface {
        objectName: "usageTotalRow"
        Layout.fillWidth: true
        implicitHeight: total.implicitHeight + 20
        RowLayout {
            id: total
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            Text {
                text: root.settings.text("settings.usage.total")
                font.pixelSize: 13
                color: Tokens.textSecondary
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "usageTotalWords"
                text: root.usage.totalWords
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Tokens.textPrimary
            }
        }
    }
}
