import QtQuick

// A button of the alert card: its title, white when primary or hovered and dimmed otherwise, on a faint
// white background that brightens on hover for the primary style and none at all for the secondary one.
// The hover's changes move ease-in-out over 0.2 s.
Rectangle {
    id: button
    objectName: "alertButton"
    required property string title
    required property bool primary
    signal clicked()
    readonly property bool isHovering: hover.hovered

    height: 28
    width: label.implicitWidth + 16
    radius: 6
    color: primary ? Qt.rgba(1, 1, 1, isHovering ? 0.16 : 0.12) : "transparent"
    Behavior on color {
        ColorAnimation {
            duration: overlay.motions.hover.duration
            easing: overlay.motions.hover.easing
        }
    }
    Accessible.role: Accessible.Button
    Accessible.name: title

    Text {
        id: label
        anchors.centerIn: parent
        text: button.title
        color: "white"
        opacity: button.primary || button.isHovering ? 1 : 0.6
        font.pixelSize: 12
        lineHeightMode: Text.FixedHeight
        lineHeight: fontMetrics.lineSpacing + 4
        Behavior on opacity {
            NumberAnimation {
                duration: overlay.motions.hover.duration
                easing: overlay.motions.hover.easing
            }
        }
        FontMetrics { id: fontMetrics; font.pixelSize: 12 }
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: button.clicked() }
}
