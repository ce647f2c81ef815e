pragma Singleton
import QtQuick

// The three shadow styles, one shared object each: colour, blur radius and offset (positive y moves the
// shadow down). AppShadowEffect draws one.
QtObject {
    readonly property QtObject light: QtObject {
        readonly property color color: Qt.rgba(0, 0, 0, 0.05)
        readonly property real radius: 4
        readonly property real x: 0
        readonly property real y: 2
    }
    readonly property QtObject medium: QtObject {
        readonly property color color: Qt.rgba(0, 0, 0, 0.10)
        readonly property real radius: 8
        readonly property real x: 0
        readonly property real y: 4
    }
    readonly property QtObject heavy: QtObject {
        readonly property color color: Qt.rgba(0, 0, 0, 0.15)
        readonly property real radius: 16
        readonly property real x: 0
        readonly property real y: 8
    }
}
