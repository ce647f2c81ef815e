import QtQuick

// The hands-free time display entering and leaving: framed to `fullWidth` times the progress with the
// text at its leading edge, clipped, drawn at that opacity, with a trailing margin of 8 times the progress
// collapsing along.
Item {
    id: collapse
    property bool present: true
    property real fullWidth: 90
    property real marginRight: 8
    // The row's spacing on either side, which collapses along.
    property real leadingSpacing: 0
    property real trailingSpacing: 0
    required property var motion
    default property alias content: frame.data
    property real progress: present ? 1 : 0

    Behavior on progress {
        enabled: collapse.motion.animates
        OverlayMotion { motion: collapse.motion }
    }

    width: (leadingSpacing + fullWidth + marginRight + trailingSpacing) * progress
    height: frame.childrenRect.height
    visible: progress > 0

    Item {
        id: frame
        x: collapse.leadingSpacing * collapse.progress
        width: collapse.fullWidth * collapse.progress
        height: childrenRect.height
        anchors.verticalCenter: parent.verticalCenter
        clip: true
        opacity: collapse.progress
    }
}
