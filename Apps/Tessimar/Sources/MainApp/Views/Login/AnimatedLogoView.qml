import QtQuick
import CommonUI
import OrvoKeyboard.Components

// The logo mark with five bars beside its microphone that breathe between half and full height, a wave
// running across them. Each frame places the bars for the time since the reference date (2001-01-01 UTC);
// while its window cannot be seen no frame is made, and the bars go on from the time they are seen again.
// The mark is drawn on a square of 618.2 units; the row of bars is centred at (493.1, 166.1) of it.
Item {
    id: logo
    property color color: "white"
    property real size: 140
    readonly property real period: 2.0
    readonly property real phaseStep: 0.1
    readonly property var baseHeights: [0.11646716273050792, 0.19411193788417985, 0.2717567130378518,
                                        0.19411193788417985, 0.11646716273050792]
    readonly property real unit: size / 618.2
    // A still logo shows the bars at rest.
    property bool animated: true
    property real t: 0

    implicitWidth: size
    implicitHeight: size

    FrameAnimation {
        running: logo.visible && logo.animated && logo.WindowExposure.exposed
        onTriggered: logo.t = Date.now() / 1000 - 978307200
    }

    Symbol {
        objectName: "logoMark"
        anchors.fill: parent
        source: Qt.resolvedUrl("LogoMark.svg")
        color: logo.color
    }

    Row {
        id: bars
        objectName: "logoBars"
        spacing: 12 * logo.unit
        x: 493.1 * logo.unit - width / 2
        y: 166.1 * logo.unit - height / 2
        height: logo.size * logo.baseHeights[2]
        Repeater {
            model: 5
            Rectangle {
                required property int index
                readonly property real f: 0.5 + 0.25 * (1 + Math.sin(2 * Math.PI * (logo.t + logo.phaseStep * index)
                                                                      / logo.period))
                objectName: "logoBar"
                // Centred on the row's middle at the drawing's own coordinates, not rounded to a pixel.
                y: (bars.height - height) / 2
                width: 26 * logo.unit
                height: f * logo.baseHeights[index] * logo.size
                radius: width / 2
                color: logo.color
                opacity: f
            }
        }
    }
}
