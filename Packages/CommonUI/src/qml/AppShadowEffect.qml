import QtQuick
import CommonUI

// The shadow of `target` in an AppShadow style. Place it just before the target, as its sibling, filling
// it: the target draws over it, so only the shadow shows. The blur is Qt5Compat's DropShadow, loaded only
// where shader effects run; the software renderer has none, and there a few translucent outlines stand in.
Item {
    id: root
    required property Item target
    property QtObject style: AppShadow.medium
    // The target's corner radius, for the software stand-in.
    property real radius: target && target.radius !== undefined ? target.radius : 0
    readonly property bool shaders: GraphicsInfo.api !== GraphicsInfo.Software
                                    && GraphicsInfo.api !== GraphicsInfo.Unknown

    Loader {
        anchors.fill: parent
        active: root.shaders
        source: "AppShadowBlur.qml"
        onLoaded: {
            item.source = Qt.binding(() => root.target)
            item.style = Qt.binding(() => root.style)
        }
    }
    Repeater {
        model: root.shaders ? 0 : 4
        Rectangle {
            readonly property real step: (index + 1) / 4
            readonly property real spread: root.style.radius * step
            x: root.style.x * step - spread / 2
            y: root.style.y * step - spread / 2
            width: root.width + spread
            height: root.height + spread
            radius: root.radius + spread / 2
            color: Qt.rgba(root.style.color.r, root.style.color.g, root.style.color.b, root.style.color.a / 2.5)
        }
    }
}
