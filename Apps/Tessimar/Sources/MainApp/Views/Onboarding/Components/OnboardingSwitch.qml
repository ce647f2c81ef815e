import QtQuick
import QtQuick.Controls
import CommonUI

// A switch drawn as the onboarding's screens show one: a pill in the accent colour while on, with its
// label before it. `checked` is the caller's; a click reports `toggled` with the value asked for.
AbstractButton {
    id: root
    property bool on: false
    // Only the look: it reacts to nothing (a picture of another program's switch).
    property bool pictureOnly: false
    signal switched(bool value)

    hoverEnabled: !pictureOnly
    focusPolicy: pictureOnly ? Qt.NoFocus : Qt.StrongFocus
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: on
    onClicked: if (!pictureOnly) switched(!on)

    contentItem: Item {
        implicitWidth: (label.text.length > 0 ? label.implicitWidth + 12 : 0) + track.width
        implicitHeight: Math.max(label.implicitHeight, track.height)
        Text {
            id: label
            anchors.left: parent.left
            anchors.right: track.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            font: root.font
            color: Tokens.textPrimary
            opacity: root.enabled ? 1 : 0.5
            wrapMode: Text.WordWrap
        }
        Rectangle {
            id: track
            objectName: "switchTrack"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 24
            radius: 12
            // The knob's travel, 0 off and 1 on. Only the switch fades: animating the colour itself also
            // faded a change of appearance, which left the other scheme's track behind the knob.
            property real travel: root.on ? 1 : 0
            Behavior on travel { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
            color: Tokens.mix(Tokens.fillPrimary, Tokens.brandPrimary, travel)
            opacity: root.enabled ? 1 : 0.5
            Rectangle {
                x: 2 + (parent.width - width - 4) * track.travel
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                radius: 10
                color: "white"
                border.width: 0.5
                border.color: Qt.rgba(0, 0, 0, 0.15)
            }
        }
    }
    background: null
    HoverHandler { enabled: !root.pictureOnly; cursorShape: Qt.PointingHandCursor }
}
