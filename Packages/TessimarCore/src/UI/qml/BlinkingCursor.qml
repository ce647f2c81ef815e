import QtQuick

// A 2 x 18 bar in the accent colour that fades out and in once a second while shown.
Rectangle {
    implicitWidth: 2
    implicitHeight: 18
    color: palette.highlight

    SequentialAnimation on opacity {
        running: visible
        loops: Animation.Infinite
        NumberAnimation { from: 1; to: 0; duration: 500; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 0; to: 1; duration: 500; easing.type: Easing.InOutQuad }
    }
}
