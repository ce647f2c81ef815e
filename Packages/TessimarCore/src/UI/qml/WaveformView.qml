import QtQuick

// A centred row of rounded bars whose heights follow a WaveformViewModel, redrawn with every frame.
Item {
    id: root

    required property QtObject model
    property real barWidth: 4
    property real barSpacing: 3
    property real minBarHeight: 4
    property real maxBarHeight: 40
    property bool showOpacityFade: false
    property color color: "white"
    property var levels: model.levelsAt(-1)

    implicitWidth: model.barCount > 0 ? model.barCount * barWidth + (model.barCount - 1) * barSpacing : 0
    implicitHeight: maxBarHeight

    FrameAnimation {
        running: !root.model.reduceMotion && root.visible
        onTriggered: root.levels = root.model.levelsAt(-1)
    }
    Connections {
        target: root.model
        function onLevelsChanged() { root.levels = root.model.levelsAt(-1) }
    }

    Row {
        anchors.centerIn: parent
        spacing: root.barSpacing
        Repeater {
            model: root.model.barCount
            Rectangle {
                readonly property real level: Math.max(0, Math.min(1, root.levels[index] || 0))
                readonly property real low: Math.min(root.minBarHeight, root.maxBarHeight)
                readonly property real high: Math.max(root.minBarHeight, root.maxBarHeight)
                anchors.verticalCenter: parent.verticalCenter
                width: root.barWidth
                height: low + (high - low) * level
                radius: root.barWidth / 2
                color: root.color
                opacity: root.showOpacityFade ? 0.5 + 0.5 * level : 1
            }
        }
    }
}
