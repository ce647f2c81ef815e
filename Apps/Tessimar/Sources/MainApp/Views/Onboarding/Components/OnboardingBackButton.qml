import QtQuick
import QtQuick.Controls
import CommonUI

// The onboarding's back button: a chevron and "Back" on a soft fill that deepens under the pointer.
AbstractButton {
    id: root
    objectName: "backButton"
    required property string title

    hoverEnabled: true
    Accessible.name: title
    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8

    contentItem: Row {
        spacing: 4
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.left"
            width: 12
            height: 12
            color: Tokens.textSecondary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Tokens.textSecondary
        }
    }
    background: Rectangle {
        objectName: "backButtonBackground"
        // Only the hover fades: animating the colour itself also faded a change of appearance, which
        // left the light fill standing behind the grey text for a moment after a switch to dark.
        property real hover: root.hovered ? 1 : 0
        Behavior on hover { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
        radius: 8
        color: Tokens.mix(Tokens.fillTertiary, Tokens.fillSecondary, hover)
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
