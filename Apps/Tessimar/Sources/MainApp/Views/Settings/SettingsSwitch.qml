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
            // The knob's travel, 0 off and 1 on. Only the switch fades: animating the colour itself also
            // faded a change of appearance, which left the other scheme's track behind the knob.
            property real travel: root.value ? 1 : 0
            Behavior on travel { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
            color: Tokens.mix(Tokens.dark ? Qt.rgba(1, 1, 1, 0.25) : Qt.rgba(0, 0, 0, 0.18), Tokens.brandPrimary, travel)
            border.width: root.visualFocus ? 2 : 0
            border.color: root.visualFocus ? Qt.alpha(Tokens.brandPrimary, 0.6) : "transparent"
        }
        Rectangle {
            objectName: "switchKnob"
            width: 18
            height: 18
            radius: 9
            y: track.y + 2
            x: track.x + 2 + (track.width - width - 4) * track.travel
            color: "white"
            border.width: 0.5
            border.color: Qt.rgba(0, 0, 0, 0.15)
        }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
