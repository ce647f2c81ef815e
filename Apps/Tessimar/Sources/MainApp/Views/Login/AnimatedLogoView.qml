import QtQuick

// The logo mark with five bars that breathe between half and full height, a wave running across them.
// Each frame places the bars for the time since the reference date (2001-01-01 UTC).
Item {
    id: logo
    property color color: "white"
    property real size: 140
    readonly property real period: 2.0
    readonly property real phaseStep: 0.1
    readonly property var baseHeights: [0.11646716273050792, 0.19411193788417985, 0.2717567130378518,
                                        0.19411193788417985, 0.11646716273050792]
    // A still logo shows the bars at rest.
    property bool animated: true
    property real t: 0

    implicitWidth: size
    implicitHeight: size

    FrameAnimation {
        running: logo.visible && logo.animated
        onTriggered: logo.t = Date.now() / 1000 - 978307200
    }

    Rectangle {
        anchors.fill: parent
        radius: logo.size * 0.22
        color: "transparent"
        border.color: logo.color
        border.width: logo.size * 0.03
        opacity: 0.9
    }

    Row {
        id: bars
        spacing: logo.size * 12 / 618.2
        x: logo.size * 309.1 / 618.2 - width / 2
        y: logo.size * 309.1 / 618.2 - height / 2
        height: logo.size * logo.baseHeights[2]
        Repeater {
            model: 5
            Rectangle {
                required property int index
                readonly property real f: 0.5 + 0.25 * (1 + Math.sin(2 * Math.PI * (logo.t + logo.phaseStep * index)
                                                                      / logo.period))
                anchors.verticalCenter: parent.verticalCenter
                width: logo.size * 26 / 618.2
                height: f * logo.baseHeights[index] * logo.size
                radius: width / 2
                color: logo.color
                opacity: f
            }
        }
    }
}
