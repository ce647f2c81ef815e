import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// The practice screens' suggestion: a label with a speech-bubble mark over the sample to say, on a soft card.
ColumnLayout {
    id: root
    required property string label
    required property string sample

    spacing: 8
    Row {
        spacing: 6
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Tokens.textSecondary
        }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "quote.bubble"
            width: 14
            height: 13
            color: Tokens.textSecondary
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: sampleText.implicitHeight + 32
        radius: 10
        color: Tokens.fillTertiary
        border.width: 1
        border.color: Tokens.separatorColor
        Label {
            id: sampleText
            objectName: "sampleText"
            x: 16
            y: 16
            width: parent.width - 32
            text: root.sample
            font.pixelSize: 15
            font.weight: Font.Medium
            color: Tokens.textPrimary
            wrapMode: Text.WordWrap
        }
    }
}
