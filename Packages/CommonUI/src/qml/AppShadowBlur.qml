import QtQuick
import Qt5Compat.GraphicalEffects

// AppShadowEffect's blurred shadow of `source` in `style`.
DropShadow {
    property QtObject style
    color: style ? style.color : "transparent"
    radius: style ? style.radius : 0
    samples: 2 * radius + 1
    horizontalOffset: style ? style.x : 0
    verticalOffset: style ? style.y : 0
    transparentBorder: true
}
