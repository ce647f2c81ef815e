import QtQuick
import CommonUI

// The header's gauge: "n of 5000" over a 4-point bar whose fill grows with the count, capped at full; an
// empty dictionary shows nothing and takes no height.
Column {
    id: root
    objectName: "dictionaryBudget"
    required property var budget

    visible: budget.isShown
    height: visible ? implicitHeight : 0
    spacing: 4

    Text {
        objectName: "budgetCaption"
        anchors.right: parent.right
        text: root.budget.caption
        font.pixelSize: 11
        color: Tokens.textSecondary
    }
    Item {
        width: root.width
        height: 4
        Rectangle {
            objectName: "budgetTrack"
            anchors.fill: parent
            radius: 2
            color: Qt.rgba(Tokens.textPrimary.r, Tokens.textPrimary.g, Tokens.textPrimary.b, 0.08)
        }
        Rectangle {
            objectName: "budgetFill"
            width: parent.width * root.budget.fillFraction
            height: parent.height
            radius: 2
            color: Qt.rgba(Tokens.textPrimary.r, Tokens.textPrimary.g, Tokens.textPrimary.b, 0.2)
        }
    }
}
