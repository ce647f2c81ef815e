pragma Singleton
import QtQml

// The spacing scale, in device-independent pixels.
QtObject {
    readonly property real xxs: 4
    readonly property real xs: 4
    readonly property real sm: 8
    readonly property real md: 16
    readonly property real lg: 24
    readonly property real xl: 32
    readonly property real xxl: 48
}
