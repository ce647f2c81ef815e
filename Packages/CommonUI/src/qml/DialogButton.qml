import QtQuick
import QtQuick.Templates as T
import CommonUI

// A button of a dialog, an alert or a sheet in the design system's colours, which follow the scheme in
// place in any window or popup (a popup does not get its window's palette): a control fill outlined by
// the separator, the accent with white text when `highlighted`, red text when `destructive`, no fill
// until hovered when `flat`. Space, Return and Enter press it; a ring in the accent colour shows while
// the keyboard brought the focus there. Disabled, it fades to half.
T.Button {
    id: control
    property bool destructive: false

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    topPadding: 6
    bottomPadding: 6
    leftPadding: 14
    rightPadding: 14
    implicitWidth: Math.max(72, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    font.pixelSize: 13
    font.weight: Font.Medium
    opacity: enabled ? 1 : 0.5

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.highlighted ? "white" : control.destructive ? Tokens.statusError : Tokens.textPrimary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        // The button itself carries the text to screen readers.
        Accessible.ignored: true
    }
    background: Rectangle {
        objectName: "buttonSurface"
        radius: CornerRadius.small
        color: control.highlighted
               ? Tokens.mix(Tokens.brandPrimary, Qt.darker(Tokens.brandPrimary, 1.25), control.down ? 1 : control.hovered ? 0.5 : 0)
               : control.down ? Tokens.fillPrimary
               : control.hovered ? Tokens.fillSecondary
               : control.flat ? "transparent" : Tokens.fillTertiary
        border.width: control.highlighted || (control.flat && !control.hovered) ? 0 : 1
        border.color: Tokens.separatorColor
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            color: "transparent"
            border.width: 2
            border.color: Tokens.brandPrimary
            visible: control.visualFocus
        }
    }
}
