import QtQuick
import QtQuick.Templates as T
import CommonUI

// A button drawn as a link: its text in `color`, underlined while the pointer is over it, with the
// pointing hand. The keyboard and screen readers get a button: Tab reaches it, Space and Return press it,
// a ring in the accent colour shows while the keyboard brought the focus there, and it is read out as a
// push button named by its text. Disabled, it fades to half and takes neither the focus nor a press.
T.AbstractButton {
    id: control
    property color color: Tokens.brandPrimary

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    padding: 0
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    font.pixelSize: 13
    font.underline: hovered && enabled
    opacity: enabled ? 1 : 0.5

    // Space is the button's own key; Return and Enter press it too, as they do a link.
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.color
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        // The button itself carries the text to screen readers.
        Accessible.ignored: true
    }
    background: Item {
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.leftMargin: -4
            anchors.rightMargin: -4
            anchors.topMargin: -2
            anchors.bottomMargin: -2
            radius: 4
            color: "transparent"
            border.width: 2
            border.color: Tokens.brandPrimary
            visible: control.visualFocus
        }
    }
    HoverHandler { cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }
}
