import QtQuick
import QtQuick.Templates as T
import CommonUI

// A round button on the ultra-thin material: the label (contentItem) with 8 of padding on every side,
// clicks anywhere in the circle count, and it shrinks to 95% while pressed.
T.AbstractButton {
    id: control
    padding: 8
    implicitWidth: Math.max(implicitContentWidth, implicitContentHeight) + leftPadding + rightPadding
    implicitHeight: implicitWidth
    scale: pressed ? 0.95 : 1
    Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutBack } }

    containmentMask: QtObject {
        function contains(point: point): bool {
            const r = control.width / 2
            return Math.pow(point.x - r, 2) + Math.pow(point.y - control.height / 2, 2) <= r * r
        }
    }
    background: Rectangle {
        radius: width / 2
        color: Tokens.materials[Material.UltraThin]
    }
}
