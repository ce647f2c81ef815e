import QtQuick
import CommonUI
import OrvoKeyboard.Components
import OrvoKeyboard.Login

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

    LogoBars {
        objectName: "logoBars"
        size: logo.size
        color: logo.color
        t: logo.t
        period: logo.period
        phaseStep: logo.phaseStep
        // Centred on the row's middle at the drawing's own coordinates, not rounded to a pixel.
        x: 493.1 * logo.unit - width / 2
        y: 166.1 * logo.unit - height / 2
        width: implicitWidth
        height: implicitHeight
    }
}
