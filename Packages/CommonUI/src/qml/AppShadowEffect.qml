import QtQuick
import CommonUI

// The shadow of `target` in an AppShadow style: the target's rounded outline blurred by the style's radius,
// in its colour, moved by its offset. Place it just before the target, as its sibling, filling it: the
// target draws over it, so only the shadow shows. Made once for the target's size (BlurredShadow), so it
// adds nothing to a frame beyond an image, and looks the same in every scene graph.
Item {
    id: root
    required property Item target
    property QtObject style: AppShadow.medium
    // The target's corner radius.
    property real radius: target && target.radius !== undefined ? target.radius : 0

    BlurredShadow {
        objectName: "blurredShadow"
        x: Math.round(root.style.x) - root.style.radius
        y: Math.round(root.style.y) - root.style.radius
        width: root.width + 2 * root.style.radius
        height: root.height + 2 * root.style.radius
        color: root.style.color
        blurRadius: root.style.radius
        cornerRadius: root.radius
    }
}
