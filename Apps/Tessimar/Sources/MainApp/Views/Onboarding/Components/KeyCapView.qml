import QtQuick
import CommonUI

// One small drawn key with a short text, placed inline in a hint line.
Rectangle {
    id: root
    required property string text

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 8
    radius: 4
    color: Tokens.fillTertiary
    border.width: 0.5
    border.color: Tokens.separatorColor

    Text {
        id: label
        anchors.centerIn: parent
        text: root.text
        font.family: "monospace"
        font.pixelSize: 13
        font.weight: Font.Medium
        color: Tokens.textPrimary
    }
}
