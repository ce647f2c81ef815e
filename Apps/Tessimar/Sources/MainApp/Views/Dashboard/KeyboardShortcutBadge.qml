import QtQuick
import QtQuick.Layouts
import CommonUI

// The caps of one key combination, side by side.
RowLayout {
    id: badge
    property var keys: []

    spacing: 2
    Repeater {
        model: badge.keys
        Rectangle {
            required property string modelData
            objectName: "keyCap"
            implicitWidth: label.implicitWidth + 12
            implicitHeight: label.implicitHeight + 6
            radius: 4
            color: Qt.rgba(Tokens.textSecondary.r, Tokens.textSecondary.g, Tokens.textSecondary.b,
                           Tokens.textSecondary.a * 0.15)
            Text {
                id: label
                anchors.centerIn: parent
                text: parent.modelData
                font.pixelSize: 11
                font.family: "monospace"
                font.weight: Font.Medium
                color: Tokens.textPrimary
            }
        }
    }
}
