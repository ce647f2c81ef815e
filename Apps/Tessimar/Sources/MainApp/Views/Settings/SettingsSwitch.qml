import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import CommonUI

// A settings row's switch over a value of the page's model: it always shows `value`, and a press reports
// the wanted value through `flipped`, so a refused change never shows. A plain button drawn as a switch:
// Qt's checkable controls leak their accessibility data in this Qt version while an assistive technology
// listens.
AbstractButton {
    id: root
    required property bool value
    signal flipped(bool wanted)

    implicitWidth: 44
    implicitHeight: 24
    Layout.preferredWidth: 44
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    padding: 0
    opacity: enabled ? 1 : 0.45
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: value
    onClicked: root.flipped(!root.value)

    background: null
    contentItem: Item {
        Rectangle {
            id: track
            objectName: "switchTrack"
            anchors.centerIn: parent
            width: 38
            height: 22
            radius: height / 2
            color: root.value ? Tokens.brandPrimary : Tokens.dark ? Qt.rgba(1, 1, 1, 0.25) : Qt.rgba(0, 0, 0, 0.18)
            border.width: root.visualFocus ? 2 : 0
            border.color: root.visualFocus ? Qt.alpha(Tokens.brandPrimary, 0.6) : "transparent"
            Behavior on color { ColorAnimation { duration: 120 } }
        }
        Rectangle {
            objectName: "switchKnob"
            width: 18
            height: 18
            radius: 9
            y: track.y + 2
            x: root.value ? track.x + track.width - width - 2 : track.x + 2
            color: "white"
            border.width: 0.5
            border.color: Qt.rgba(0, 0, 0, 0.15)
            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
        }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
