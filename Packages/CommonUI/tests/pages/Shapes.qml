import QtQuick
import QtQuick.Layouts
import CommonUI

// Shapes whose pixels the test compares.
Rectangle {
    width: 300
    height: 200
    color: "white"

    Rectangle {
        objectName: "capsule"
        x: 10; y: 10; width: 120; height: 30
        radius: CornerRadius.capsule
        color: "black"
    }
    Rectangle {
        objectName: "halfHeight"
        x: 150; y: 10; width: 120; height: 30
        radius: 15
        color: "black"
    }
    Rectangle {
        x: 0; y: 60; width: 300; height: 60
        color: "#3b82f6"
        GlassSurface {
            objectName: "tintedRed"
            x: 10; y: 10; width: 120; height: 40
            operation: AdaptiveGlass.TintedGlass
            tint: "red"
        }
        GlassSurface {
            objectName: "tintedGreen"
            x: 150; y: 10; width: 120; height: 40
            operation: AdaptiveGlass.TintedGlass
            tint: "green"
        }
    }
    GlassCircleButton {
        objectName: "circleButton"
        x: 10; y: 140
        contentItem: Item { implicitWidth: 16; implicitHeight: 16 }
    }
}
