import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// What an import would do: a green or orange dot with the terms to add and the lines skipped, and behind a
// disclosure why lines are skipped (existing and repeated terms, terms over the limit, the first five
// invalid lines).
ColumnLayout {
    id: root
    objectName: "importPlanSummary"
    required property var summary

    spacing: 8

    RowLayout {
        Layout.leftMargin: 2
        Layout.rightMargin: 2
        spacing: 6
        Rectangle {
            objectName: "summaryDot"
            implicitWidth: 7
            implicitHeight: 7
            radius: 3.5
            color: root.summary.hasTermsToImport ? Tokens.statusSuccess : Tokens.statusWarning
        }
        Text {
            objectName: "summaryTitle"
            text: root.summary.title
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Tokens.textPrimary
        }
        Text {
            visible: root.summary.skippedTotal > 0
            text: "·"
            font.pixelSize: 13
            color: Tokens.textTertiary
        }
        Text {
            objectName: "summarySkipped"
            visible: root.summary.skippedTotal > 0
            text: root.summary.skippedText
            font.pixelSize: 13
            color: Tokens.textSecondary
        }
        Item { Layout.fillWidth: true }
    }

    ColumnLayout {
        objectName: "skippedDetails"
        visible: root.summary.skippedTotal > 0
        Layout.fillWidth: true
        Layout.leftMargin: 2
        Layout.rightMargin: 2
        spacing: 4

        AbstractButton {
            id: disclosure
            objectName: "skippedDisclosure"
            Accessible.name: root.summary.disclosureTitle
            Layout.fillWidth: true
            implicitHeight: Math.max(34, disclosureRow.implicitHeight)
            onClicked: root.summary.toggle()
            contentItem: RowLayout {
                id: disclosureRow
                spacing: 8
                Symbol {
                    name: "chevron.right"
                    color: Tokens.textTertiary
                    Layout.preferredWidth: 12
                    Layout.preferredHeight: 10
                    rotation: root.summary.expanded ? 90 : 0
                    Behavior on rotation { NumberAnimation { duration: 160; easing.type: Easing.InOutQuad } }
                }
                Text {
                    text: root.summary.disclosureTitle
                    font.pixelSize: 12
                    color: Tokens.textSecondary
                }
                Item { Layout.fillWidth: true }
            }
        }

        ColumnLayout {
            objectName: "skippedDetailList"
            visible: root.summary.expanded
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.topMargin: 2
            spacing: 7

            Repeater {
                model: root.summary.detailLines
                delegate: RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        text: parent.modelData.label
                        font.pixelSize: 11
                        color: Tokens.textSecondary
                    }
                    Item { Layout.fillWidth: true }
                    Text {
                        text: parent.modelData.count
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: Tokens.textSecondary
                    }
                }
            }
            Text {
                objectName: "overLimitText"
                visible: text.length > 0
                text: root.summary.overLimitText
                font.pixelSize: 11
                color: Tokens.textSecondary
            }
            Repeater {
                model: root.summary.invalidLines
                delegate: ColumnLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        objectName: "invalidLineSummary"
                        text: parent.modelData.summary
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: Tokens.textPrimary
                    }
                    Text {
                        Layout.fillWidth: true
                        text: parent.modelData.rawValue
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        font.pixelSize: 11
                        color: Tokens.textSecondary
                    }
                }
            }
        }
    }
}
