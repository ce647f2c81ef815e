import QtQuick
import QtQuick.Shapes
import CommonUI

// What an onboarding right panel draws behind its content, by `style`: "material" (the material's fill),
// "semantic" (the colour), "tinted" (the panel surface with the colour at `tintOpacity` over it) or
// "gradient" (the colour to `secondColor` from the top-leading to the bottom-trailing corner, under a
// glow of the colour at 30 % fading out over 300 points from the centre).
Item {
    id: root
    property string style: "tinted"
    property color color: Tokens.brandPrimary
    property color secondColor: "transparent"
    property real tintOpacity: 0.04
    property int material: Material.Regular

    Rectangle {
        anchors.fill: parent
        visible: root.style === "material"
        color: Tokens.materials[root.material] || "transparent"
    }
    Rectangle {
        anchors.fill: parent
        visible: root.style === "semantic"
        color: root.color
    }
    // The colour at `tintOpacity` over the surface, worked out once: one opaque layer for the renderer to
    // fill, where the surface under a translucent layer took two.
    Rectangle {
        objectName: "panelSurface"
        anchors.fill: parent
        visible: root.style === "tinted"
        color: Qt.tint(Tokens.surfacePanel, Qt.alpha(root.color, root.tintOpacity))
    }
    Shape {
        anchors.fill: parent
        visible: root.style === "gradient"
        ShapePath {
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: root.width; y2: root.height
                GradientStop { position: 0; color: root.color }
                GradientStop { position: 1; color: root.secondColor }
            }
            startX: 0; startY: 0
            PathLine { x: root.width; y: 0 }
            PathLine { x: root.width; y: root.height }
            PathLine { x: 0; y: root.height }
            PathLine { x: 0; y: 0 }
        }
        ShapePath {
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: root.width / 2; centerY: root.height / 2
                focalX: centerX; focalY: centerY
                centerRadius: 300
                GradientStop { position: 0; color: Qt.alpha(root.color, 0.3) }
                GradientStop { position: 1; color: "transparent" }
            }
            startX: 0; startY: 0
            PathLine { x: root.width; y: 0 }
            PathLine { x: root.width; y: root.height }
            PathLine { x: 0; y: root.height }
            PathLine { x: 0; y: 0 }
        }
    }
}
