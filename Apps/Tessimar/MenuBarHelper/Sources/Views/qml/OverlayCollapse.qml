import QtQuick

// A round control of the pill that enters and leaves by collapsing: framed to a square of `side` times
// the progress, drawn at that opacity and scale about its centre within the square, so at 0 it
// takes no width and its neighbours close the gap.
Item {
    id: collapse
    property bool present: true
    property real side: 24
    // The row's spacing on either side, which collapses along.
    property real leadingSpacing: 0
    property real trailingSpacing: 0
    // The view model's animation map of these changes.
    required property var motion
    default property alias content: holder.data
    property real progress: present ? 1 : 0

    Behavior on progress {
        enabled: collapse.motion.animates
        OverlayMotion { motion: collapse.motion }
    }

    width: (leadingSpacing + side + trailingSpacing) * progress
    height: side
    visible: progress > 0

    Item {
        id: frame
        x: collapse.leadingSpacing * collapse.progress
        width: collapse.side * collapse.progress
        height: width
        anchors.verticalCenter: parent.verticalCenter
        opacity: collapse.progress
        // The content keeps its size, centred in the square and scaled about its centre, so it fits the
        // square exactly and needs no clip.
        Item {
            id: holder
            width: collapse.side
            height: collapse.side
            anchors.centerIn: parent
            scale: collapse.progress
        }
    }
}
