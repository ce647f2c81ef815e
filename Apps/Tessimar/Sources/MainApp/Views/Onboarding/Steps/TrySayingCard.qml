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
    // Its height follows the text wrapped at the card's width: a text given a width of its own wrapped at
    // the width the card had before the layout gave it one, a character a line in a language written
    // without spaces, and kept that height.
    Label {
        id: sampleText
        objectName: "sampleText"
        Layout.fillWidth: true
        padding: 16
        text: root.sample
        font.pixelSize: 15
        font.weight: Font.Medium
        color: Tokens.textPrimary
        wrapMode: Text.WordWrap
        background: Rectangle {
            radius: 10
            color: Tokens.fillTertiary
            border.width: 1
            border.color: Tokens.separatorColor
        }
    }
}
