pragma Singleton
import QtQml

// The corner radii. `capsule` rounds the short sides fully: a rectangle clamps a radius to half its
// smaller side.
QtObject {
    readonly property real small: 8
    readonly property real medium: 10
    readonly property real large: 12
    readonly property real button: 12
    readonly property real card: 14
    readonly property real sheet: 14
    readonly property real extraLarge: 16
    readonly property real capsule: Infinity
}
