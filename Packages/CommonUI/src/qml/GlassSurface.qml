import QtQuick
import CommonUI

// A glass surface behind a view's content, for one of AdaptiveGlass's operations. This desktop draws no
// glass, so the surface is the operation's translucent material; `radius` gives the shape (0 fills the
// bounds). `tint` is for tinted glass and colours nothing here.
Rectangle {
    property int operation: AdaptiveGlass.Glass
    property color tint: "transparent"
    readonly property int material: AdaptiveGlass.materialOf(operation)

    color: Tokens.materials[material]
}
